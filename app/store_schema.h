#pragma once
// Which version of the invoice tables' definitions a store holds. A store keeps each table's
// definition (its fields, key and indexes) beside it, on either kind of store; the schema
// version is the version of this program's definitions that its tables match. Version 1 is the
// four shared tables; version 2 adds the history. invoicectl upgrade brings a store of version
// 1 to 2 by creating the history; a store that matches no version is left as it is
// (invoicectl check names what differs).

#include <string>

#include "host/table_store.h"

namespace app {

// The version of the definitions this program installs (data/invoice_tables).
inline constexpr int kStoreSchemaVersion = 2;
// The last version without the history table: forms work on it and keep no history.
inline constexpr int kSchemaVersionWithoutHistory = 1;

// The schema version of the tables in `store`; 0 when they match no version's definitions
// (a table missing or different), and `why` says which table and how.
[[nodiscard]] host::Status storeSchemaVersion(host::TableStore& store, int& version,
                                              std::string& why);

// Brings a store of version 1 to this program's: creates the history table in one
// transaction (and on a server gives the group roles their rights on it, the statements this
// user may not run appended to `leftToRun`). Requires storeSchemaVersion to have said 1.
[[nodiscard]] host::Status addHistoryTable(host::TableStore& store,
                                           std::vector<std::string>& leftToRun);

}  // namespace app
