#pragma once
// Which version of the invoice tables' definitions a store holds. A store keeps each table's
// definition (its fields, key and indexes) beside it, on either kind of store; the schema
// version is the version of this program's definitions that its tables match. Version 1 is the
// four shared tables with Entitylk of EntityID and UserID alone; version 2 adds LockedSince to
// Entitylk (since when the holder has held the invoice) and the History table. The form works
// on a store of either version (on version 1 its lock messages name no time and it keeps no
// history, saying so once); invoicectl upgrade brings a version 1 store to version 2
// (app/admin.h), and leaves one that matches no version as it is (invoicectl check names what
// differs).
// The rules a table states on its keys (host::FieldRule) are no part of the version: tables
// made before them are of the same version, and invoicectl check names what breaks them.
// The store's own bookkeeping beside the tables has a layout of its own, which invoicectl
// upgrade brings up to date first (app::upgradeStoreLayout).

#include <string>

#include "host/table_store.h"

namespace app {

// The version of the definitions this program installs (data/invoice_tables).
inline constexpr int kStoreSchemaVersion = 2;

// What of version 2 a store lacks; a store that lacks either is of version 1.
struct MissingFromSchema {
  bool lockTime = false;  // Entitylk has no LockedSince
  bool history = false;   // there is no History table
};

// The schema version of the tables in `store`; 0 when they match no version's definitions
// (a table missing or different), and `why` says which table and how. `missing`, when given,
// says what a version 1 store lacks.
[[nodiscard]] host::Status storeSchemaVersion(host::TableStore& store, int& version,
                                              std::string& why,
                                              MissingFromSchema* missing = nullptr);

}  // namespace app
