#pragma once
// The statements of the stores' checks (TableStore's findMisshapen, highestValue,
// findDuplicateKeys and findSharedKeys) that both stores make alike, over a store's
// SqlDialect: each store puts its own select list before them and reads what they find its
// own way. Every function requires the arguments its TableStore entry point has checked.

#include <string>
#include <vector>

#include "host/sql_dialect.h"
#include "host/table_store.h"

namespace host {

// A check's statement after its select list: "FROM ... WHERE ...", the terms of its ORDER BY,
// and the values to bind, in placeholder order.
struct CheckQuery {
  std::string fromWhere;
  std::string order;
  std::vector<Value> binds;
};

// The records of `table` whose `field` lacks `shape`, in the order of the field, then id.
[[nodiscard]] Status misshapenQuery(const SqlDialect& dialect, const TableSchema& table, int field,
                                    const TextShape& shape, CheckQuery& out);
// The records of `table` whose `field` has `shape` (when given, else is not blank), highest
// value first: the first is the one wanted.
[[nodiscard]] Status highestValueQuery(const SqlDialect& dialect, const TableSchema& table,
                                       int field, const TextShape* shape, CheckQuery& out);
// Which records a search for repeated keys looks among: all, or (where a unique index keeps
// the others apart) those with a blank key field.
enum class KeysSearched { kAll, kWithBlankField };
// What the subquery of a search for repeated keys carries of each record, for the select list
// to name: the id and the key fields, or every column.
enum class Carried { kIdAndKey, kWholeRecord };
// The records of `table` whose key an earlier record in key order (ties by id) has too, in key
// order, then id, read through a subquery of the alias t.
[[nodiscard]] Status duplicateKeysQuery(const SqlDialect& dialect, const TableSchema& table,
                                        KeysSearched searched, Carried carried, CheckQuery& out);
// The records of `table` (alias t) whose key is a key of `other` too, in key order, then id.
[[nodiscard]] Status sharedKeysQuery(const SqlDialect& dialect, const TableSchema& table,
                                     const TableSchema& other, CheckQuery& out);

}  // namespace host
