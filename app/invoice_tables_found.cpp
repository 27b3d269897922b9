/*
 * Looks up the master and detail tables and takes the line items' reading order from their index,
 * so that a caller gets either everything needed to pair invoices with their lines or an error.
 */
#include "app/invoice_tables_found.h"

#include <optional>

#include "data/invoice_tables.h"

namespace app {

host::StatusOr<InvoiceTables> findInvoiceTables(host::TableStore& store) {
  HOST_ASSIGN_OR_RETURN(const std::optional<host::TableSchema> master,
                        store.findTable(data::kMasterTable));
  HOST_ASSIGN_OR_RETURN(const std::optional<host::TableSchema> detail,
                        store.findTable(data::kDetailTable));
  if (!master || !detail)
    return host::Status::error(host::kNoSuchTable,
                               "The invoice tables are not installed in " + store.location());
  const host::IndexDef* link = detail->findIndex(data::kInvoiceSequenceIndex);
  if (!link)
    return host::Status::error(host::kDamagedTable,
                               "DETAIL.DB lacks its index InvoiceSequenceIndex");
  // The index's first field is the link to the invoice; front() relies on the index having at
  // least one field.
  return InvoiceTables{*master, *detail, link->fields, link->fields.front()};
}

}  // namespace app
