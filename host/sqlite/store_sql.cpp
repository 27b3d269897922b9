/*
 * Turns a table's schema into the column names, column types and select lists of SQL statements,
 * and words the error for a stored value that does not fit its field.
 */
#include "host/sqlite/store_sql.h"

#include "host/sqlite/sqlite_handle.h"

namespace host::sqlite {

std::string column(const TableSchema& schema, int field) {
  return quoteIdentifier(schema.fields[static_cast<std::size_t>(field)].name);
}

const char* declaredType(const FieldType& type) {
  switch (type.kind) {
    case FieldKind::kAlpha:
    case FieldKind::kDate:
      return "TEXT";
    case FieldKind::kShort:
      return "INTEGER";
    case FieldKind::kNumber:
    case FieldKind::kMoney:
      return "REAL";
  }
  return "";
}

std::string selectList(const TableSchema& schema) {
  // Result column 0 is the id, so field i is read from result column i + 1.
  std::string s = kIdColumn;
  for (std::size_t i = 0; i < schema.fields.size(); ++i)
    s += "," + column(schema, static_cast<int>(i));
  return s;
}

std::string partialSelectList(const TableSchema& schema, const std::vector<bool>& only) {
  std::string s = kIdColumn;
  // Skipped fields take no place: the marks {true, false, true} give the id, field 0 and field 2,
  // with field 2 in result column 2. Fields past the end of the marks are left out.
  for (std::size_t i = 0; i < schema.fields.size(); ++i)
    if (i < only.size() && only[i]) s += "," + column(schema, static_cast<int>(i));
  return s;
}

Status damagedValue(const TableSchema& schema, RowId id, const FieldDef& field,
                    const std::string& stored) {
  return Status::error(kDamagedTable, schema.name + " record " + std::to_string(id) +
                                          " is damaged: its field " + field.name + " holds " +
                                          stored + ", which is not a value of type " +
                                          typeCode(field.type));
}

}  // namespace host::sqlite
