#pragma once
// Which version of the invoice tables' definitions a store holds. A store keeps each table's
// definition (its fields, key and indexes) beside it, on either kind of store; the schema
// version is the version of this program's definitions that the four tables match. Version 1
// is the first, so there is no older one to upgrade from yet: invoicectl upgrade says a store
// is up to date, or that it matches no version and is left as it is (invoicectl check names
// what differs). The store's own bookkeeping beside the tables has a layout of its own, which
// invoicectl upgrade brings up to date first (app::upgradeStoreLayout).

#include <string>

#include "host/table_store.h"

namespace app {

// The version of the definitions this program installs (data/invoice_tables).
inline constexpr int kStoreSchemaVersion = 1;

// The schema version of the tables in `store`; 0 when they match no version's definitions
// (a table missing or different), and `why` says which table and how.
[[nodiscard]] host::Status storeSchemaVersion(host::TableStore& store, int& version,
                                              std::string& why);

}  // namespace app
