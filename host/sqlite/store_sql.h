#pragma once
// The SQL text that the embedded store's reads, writes and checks all build on: a table's
// columns are named after its fields, beside the record id's column, so that any SQL tool
// reads the tables as the form does.

#include <string>
#include <vector>

#include "host/status.h"
#include "host/table_store.h"
#include "host/value.h"

namespace host::sqlite {

// The record id's column; no field may take its name.
inline constexpr const char* kIdColumn = "id";

// The quoted column of field `field` (a position in `schema.fields`).
std::string column(const TableSchema& schema, int field);
// The type a column of `type` is declared with. Declared types give the columns the affinity
// of what they hold, for tools that read them; values are still written exactly as the field
// types convert them (dates as ISO text).
const char* declaredType(const FieldType& type);
// "id,<every field's column>", in field order.
std::string selectList(const TableSchema& schema);
// The id and the columns of the fields `only` marks, in field order.
std::string partialSelectList(const TableSchema& schema, const std::vector<bool>& only);
// kDamagedTable for record `id` of `schema` whose `field` holds `stored` (as SQLite renders
// it), which no value of the field's type is.
Status damagedValue(const TableSchema& schema, RowId id, const FieldDef& field,
                    const std::string& stored);

}  // namespace host::sqlite
