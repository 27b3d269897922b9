#pragma once
// Which version of the invoice tables' definitions a store holds. A store keeps each table's
// definition (its fields, key and indexes) beside it, on either kind of store; the schema
// version is the version of this program's definitions that the four tables match. Version 1
// had Entitylk with EntityID and UserID alone; version 2 adds LockedSince after them (since
// when the holder has held the invoice). The form works on a store of either version (on
// version 1 its lock messages name no time); invoicectl upgrade brings a version 1 store to
// version 2 (app/admin.h), and leaves one that matches no version as it is (invoicectl check
// names what differs).

#include <string>

#include "host/table_store.h"

namespace app {

// The version of the definitions this program installs (data/invoice_tables).
inline constexpr int kStoreSchemaVersion = 2;

// The schema version of the tables in `store`; 0 when they match no version's definitions
// (a table missing or different), and `why` says which table and how.
[[nodiscard]] host::Status storeSchemaVersion(host::TableStore& store, int& version,
                                              std::string& why);

}  // namespace app
