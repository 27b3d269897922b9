#pragma once
// The invoice tables of a store as the tools read them: the master and detail tables and the
// index that links a line item to its invoice, in line-number order.

#include <vector>

#include "host/schema.h"
#include "host/status.h"
#include "host/status_or.h"
#include "host/table_store.h"

namespace app {

struct InvoiceTables {
  host::TableSchema master;
  host::TableSchema detail;
  std::vector<int> lineOrder;  // InvoiceSequenceIndex: a line item's invoice, then its number
  int invoiceField = 0;        // of a line item
};

// kNoSuchTable when the tables are not installed; kDamagedTable when the link's index is gone.
host::StatusOr<InvoiceTables> findInvoiceTables(host::TableStore& store);

}  // namespace app
