/*
 * Builds column lists and join conditions, passing each field name through the dialect's quote.
 * Both functions clear `out` and then append to it, so after a failure it may hold part of the
 * text.
 */
#include "host/sql_text.h"

namespace host {

Status columnList(const SqlDialect& dialect, const TableSchema& schema,
                  const std::vector<int>& fields, const std::string& prefix,
                  const std::string& separator, const std::string& suffix, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string col;
    // at() throws for a position outside the schema; a negative one becomes a huge index and
    // throws too.
    HOST_RETURN_IF_ERROR(
        dialect.quote(schema.fields.at(static_cast<std::size_t>(fields[i])).name, col));
    out += (i ? separator : "") + prefix + col + suffix;
  }
  return Status::ok();
}

Status fieldsEqual(const SqlDialect& dialect, const std::string& left,
                   const TableSchema& leftSchema, const std::vector<int>& leftFields,
                   const std::string& right, const TableSchema& rightSchema,
                   const std::vector<int>& rightFields, std::string& out) {
  out.clear();
  // Pairs go by place in the lists: {0, 2} and {1, 0} compare field 0 with 1, then 2 with 0. Empty
  // lists give an empty text, not a true condition.
  for (std::size_t i = 0; i < leftFields.size() && i < rightFields.size(); ++i) {
    std::string a, b;
    HOST_RETURN_IF_ERROR(
        dialect.quote(leftSchema.fields.at(static_cast<std::size_t>(leftFields[i])).name, a));
    HOST_RETURN_IF_ERROR(
        dialect.quote(rightSchema.fields.at(static_cast<std::size_t>(rightFields[i])).name, b));
    out += (i ? " AND " : "") + left + "." + a + " = " + right + "." + b;
  }
  return Status::ok();
}

}  // namespace host
