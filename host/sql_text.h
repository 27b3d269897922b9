#pragma once
// Pieces of SQL text that both stores' statements are built of, over a store's SqlDialect:
// lists of a table's columns and the equality of two tables' columns.

#include <string>
#include <vector>

#include "host/schema.h"
#include "host/sql_dialect.h"

namespace host {

// The column of each of `fields` (positions in `schema.fields`, each valid), each after
// `prefix` ("t.") and before `suffix` (" NULLS FIRST"), joined by `separator`.
[[nodiscard]] Status columnList(const SqlDialect& dialect, const TableSchema& schema,
                                const std::vector<int>& fields, const std::string& prefix,
                                const std::string& separator, const std::string& suffix,
                                std::string& out);
// "l.a = r.b AND ..." over two lists of as many fields, of the tables aliased `left` and
// `right`.
[[nodiscard]] Status fieldsEqual(const SqlDialect& dialect, const std::string& left,
                                 const TableSchema& leftSchema, const std::vector<int>& leftFields,
                                 const std::string& right, const TableSchema& rightSchema,
                                 const std::vector<int>& rightFields, std::string& out);

}  // namespace host
