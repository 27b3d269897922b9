/*
 * Builds the FROM/WHERE text, sort order and bound values of queries that look for bad or repeated
 * values in a table. Nothing is run here: each function fills a CheckQuery for its caller and
 * returns early if a name cannot be quoted. Table and field names go through the dialect's
 * quoting, and shape tests put their values in the binds.
 */
#include "host/check_queries.h"

#include "host/sql_text.h"

namespace host {

namespace {

constexpr SqlDialect::Direction kUp = SqlDialect::Direction::kAscending;
constexpr SqlDialect::Sorted kField = SqlDialect::Sorted::kField;

}  // namespace

Status misshapenQuery(const SqlDialect& dialect, const TableSchema& table, int field,
                      const TextShape& shape, CheckQuery& out) {
  // Starting empty keeps binds from an earlier use of the same object out of this query.
  out = {};
  std::string t, c;
  HOST_RETURN_IF_ERROR(dialect.quote(table.name, t));
  HOST_RETURN_IF_ERROR(dialect.quote(table.fields[static_cast<std::size_t>(field)].name, c));
  // A blank value has no shape, but a store's test of one may be NULL rather than false.
  out.fromWhere =
      "FROM " + t + " WHERE " + c + " IS NULL OR NOT " + dialect.shapeTest(c, shape, out.binds);
  // The record id breaks ties between equal values, so the order is the same on each run.
  out.order = c + dialect.orderSuffix(kUp, kField) + ", " + dialect.idColumn();
  return Status::ok();
}

// The order is descending, so the first row holds the highest value. Without a shape, every value
// that is not null competes.
Status highestValueQuery(const SqlDialect& dialect, const TableSchema& table, int field,
                         const TextShape* shape, CheckQuery& out) {
  out = {};
  std::string t, c;
  HOST_RETURN_IF_ERROR(dialect.quote(table.name, t));
  HOST_RETURN_IF_ERROR(dialect.quote(table.fields[static_cast<std::size_t>(field)].name, c));
  out.fromWhere = "FROM " + t + " WHERE " +
                  (shape ? dialect.shapeTest(c, *shape, out.binds) : c + " IS NOT NULL");
  out.order = c + dialect.orderSuffix(SqlDialect::Direction::kDescending, kField);
  return Status::ok();
}

Status duplicateKeysQuery(const SqlDialect& dialect, const TableSchema& table,
                          KeysSearched searched, Carried carried, CheckQuery& out) {
  out = {};
  const std::vector<int> key = table.keyOrder();
  std::string t, keys, order, blank;
  HOST_RETURN_IF_ERROR(dialect.quote(table.name, t));
  HOST_RETURN_IF_ERROR(columnList(dialect, table, key, "", ", ", "", keys));
  HOST_RETURN_IF_ERROR(
      columnList(dialect, table, key, "", ", ", dialect.orderSuffix(kUp, kField), order));
  if (searched == KeysSearched::kWithBlankField) {
    HOST_RETURN_IF_ERROR(columnList(dialect, table, key, "", " OR ", " IS NULL", blank));
    // Keeps only records with at least one null key field: a key of A and B gives "A IS NULL OR B
    // IS NULL". Otherwise the whole table is searched.
    blank = " WHERE " + blank;
  }
  const std::string id = dialect.idColumn();
  const std::string columns = carried == Carried::kWholeRecord ? "*" : id + ", " + keys;
  // Numbers the records of each key by id and returns all but the first. If ids 3, 7 and 9 share a
  // key they get 1, 2 and 3, so 7 and 9 are returned. PARTITION BY puts nulls together, so blank
  // fields count as equal.
  out.fromWhere = "FROM (SELECT " + columns + ", row_number() OVER (PARTITION BY " + keys +
                  " ORDER BY " + id + ") AS _repeat FROM " + t + blank + ") AS t WHERE _repeat > 1";
  out.order = order + ", " + id;
  return Status::ok();
}

Status sharedKeysQuery(const SqlDialect& dialect, const TableSchema& table,
                       const TableSchema& other, CheckQuery& out) {
  out = {};
  const std::vector<int> key = table.keyOrder();
  std::string t, o, same, order;
  HOST_RETURN_IF_ERROR(dialect.quote(table.name, t));
  HOST_RETURN_IF_ERROR(dialect.quote(other.name, o));
  // The same field positions are used for both tables, so the other table must have its key fields
  // where this one has them.
  HOST_RETURN_IF_ERROR(fieldsEqual(dialect, "o", other, key, "t", table, key, same));
  HOST_RETURN_IF_ERROR(columnList(dialect, table, key, "t.", ", ", "", order));
  // EXISTS returns a record once, however many records of the other table match it.
  out.fromWhere =
      "FROM " + t + " AS t WHERE EXISTS (SELECT 1 FROM " + o + " AS o WHERE " + same + ")";
  out.order = order + ", t." + dialect.idColumn();
  return Status::ok();
}

}  // namespace host
