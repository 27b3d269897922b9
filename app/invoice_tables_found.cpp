#include "app/invoice_tables_found.h"

#include <optional>

#include "data/invoice_tables.h"

namespace app {

host::StatusOr<InvoiceTables> findInvoiceTables(host::TableStore& store) {
  std::optional<host::TableSchema> master, detail;
  HOST_RETURN_IF_ERROR(store.findTable(data::kMasterTable, master));
  HOST_RETURN_IF_ERROR(store.findTable(data::kDetailTable, detail));
  if (!master || !detail)
    return host::Status::error(host::kNoSuchTable,
                               "The invoice tables are not installed in " + store.location());
  const host::IndexDef* link = detail->findIndex(data::kInvoiceSequenceIndex);
  if (!link)
    return host::Status::error(host::kDamagedTable,
                               "DETAIL.DB lacks its index InvoiceSequenceIndex");
  return InvoiceTables{*master, *detail, link->fields, link->fields.front()};
}

}  // namespace app
