/*
 * Builds, for each field whose type has a validity condition, one SELECT of the rows that break
 * it, and turns each row into a message through damagedValueMessage. Messages are appended to the
 * caller's list, and the first statement or quoting that fails ends the check, leaving those
 * already added in place.
 */
#include "host/postgres/pg_damaged_values.h"

#include "host/postgres/pg_dialect.h"
#include "host/postgres/pg_values.h"

namespace host::postgres {

Status findDamagedValues(Connection& conn, const TableSchema& schema,
                         std::vector<std::string>& problems) {
  constexpr int kShown = 100;  // per field: enough to see what is wrong
  std::string table;
  HOST_RETURN_IF_ERROR(quoteIdentifier(schema.name, table));
  const std::string context = "Cannot check table " + schema.name;
  for (const FieldDef& field : schema.fields) {
    std::string column;
    HOST_RETURN_IF_ERROR(quoteIdentifier(field.name, column));
    const std::string valid = validCondition(field.type, column);
    // An empty condition means there is nothing to test for this type; NOT () would not be valid
    // SQL.
    if (valid.empty()) continue;
    // NOT of a blank's condition is unknown, so blanks are not selected.
    const std::string where = " FROM " + table + " WHERE NOT (" + valid + ")";
    Result found;
    HOST_RETURN_IF_ERROR(conn.exec(std::string("SELECT ") + kIdColumn + ", " + column + "::text" +
                                       where + " ORDER BY " + kIdColumn + " LIMIT " +
                                       std::to_string(kShown),
                                   {}, context, &found));
    for (int i = 0; i < PQntuples(found.get()); ++i) {
      problems.push_back(
          damagedValueMessage(schema.name + " record " + PQgetvalue(found.get(), i, 0), field,
                              PQgetvalue(found.get(), i, 1)));
    }
    // Fewer rows than the limit means all were listed, so the count is skipped. Exactly 100 may be
    // all or only the first part: a count of 130 reports 30 more, a count of 100 adds nothing.
    if (PQntuples(found.get()) < kShown) continue;
    Result counted;
    HOST_RETURN_IF_ERROR(conn.exec("SELECT count(*)" + where, {}, context, &counted));
    const long long all = std::stoll(PQgetvalue(counted.get(), 0, 0));
    if (all > kShown) {
      problems.push_back(schema.name + ": " + std::to_string(all - kShown) +
                         " more records are damaged in field " + field.name);
    }
  }
  return Status::ok();
}

}  // namespace host::postgres
