#include "host/postgres/pg_dialect.h"

#include "host/postgres/pg_connection.h"
#include "host/text.h"

namespace host::postgres {

Status selectList(const TableSchema& schema, std::string& out) {
  out = kIdColumn;
  for (const FieldDef& f : schema.fields) {
    std::string q;
    HOST_RETURN_IF_ERROR(quoteIdentifier(f.name, q));
    out += "," + q;
  }
  return Status::ok();
}

Status PgDialect::quote(std::string_view name, std::string& out) const {
  return quoteIdentifier(name, out);
}

// Blank sorts before every value, as in the embedded store. The record id is never blank:
// plain ASC and DESC match its primary key's index.
const char* PgDialect::orderSuffix(Direction direction, Sorted kind) const {
  const bool down = direction == Direction::kDescending;
  if (kind == Sorted::kRecordId) return down ? " DESC" : " ASC";
  return down ? " DESC NULLS LAST" : " ASC NULLS FIRST";
}

// The column's ASCII letters only are folded, and the wanted text is folded here the same
// way: the server's own case folding follows its locale.
std::string PgDialect::textPrefixTest(const std::string& column, const std::string& param) const {
  return "starts_with(translate(" + column +
         ", 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'), " + param + ")";
}

Value PgDialect::textPrefixValue(const Value& wanted) const {
  return Value::text(toUpperAscii(wanted.asText()));
}

// Each text of the shape as a regular expression ("^[0-9]{12}$"); TextShape allows only
// letters and digits, so nothing in it needs escaping.
std::string PgDialect::shapeTest(const std::string& column, const TextShape& shape,
                                 std::vector<Value>& binds) const {
  binds.push_back(Value::text(std::string("^[") + shape.low + "-" + shape.high + "]{" +
                              std::to_string(shape.length) + "}$"));
  return column + " ~ " + placeholder(binds.size());
}

}  // namespace host::postgres
