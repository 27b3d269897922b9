/*
 * Builds the text of a SELECT or a count over a view and gathers the values to bind alongside it.
 * Each build starts by clearing the binds and writing the view's conditions, then adds the seek
 * position, the order and the limit. Values are numbered as they are added, so the pieces must be
 * made in the order in which they stand in the text. The seek takes one of two forms: a row-value
 * comparison when the order is the table's key, otherwise a nested predicate that copes with
 * blanks and ends in the record id.
 */
#include "host/read_query.h"

#include <algorithm>

namespace host {

ReadQuery::ReadQuery(const SqlDialect& dialect, const TableSchema& schema, const ViewSpec& view)
    : dialect_(dialect), schema_(schema), view_(view) {
  order_ = view.order.empty() ? schema.keyOrder() : view.order;
  // A unique key whose fields are never blank orders every record by itself.
  uniqueOrder_ = schema.keyFields > 0 && order_ == schema.keyOrder();
}

// A negative term stands for the record id; others index the schema's fields and are checked
// first, so a bad index is an error instead of a read out of bounds.
Status ReadQuery::column(int term, std::string& out) const {
  if (term < 0) {
    out = dialect_.idColumn();
    return Status::ok();
  }
  HOST_RETURN_IF_ERROR(requireField(schema_, term));
  return dialect_.quote(schema_.fields[static_cast<std::size_t>(term)].name, out);
}

// A row with fewer values than the schema has fields counts as blank in the missing ones.
Value ReadQuery::termValue(const StoredRow& from, int term) const {
  if (term < 0) return Value::integer(from.id);
  return static_cast<std::size_t>(term) < from.values.size()
             ? from.values[static_cast<std::size_t>(term)]
             : Value::blank();
}

// The number is the size of binds_ after the push, so the first value is number 1. Calling this
// out of text order would mismatch values and placeholders for a dialect whose placeholders carry
// no number.
std::string ReadQuery::placeholder(const Value& v) {
  binds_.push_back(v);
  return dialect_.placeholder(binds_.size());
}

std::string ReadQuery::equals(const std::string& column, const Value& v) {
  if (dialect_.equalsByIs()) return column + " IS " + placeholder(v);
  // "IS NOT DISTINCT FROM" would say the same, but no index serves it.
  return v.isBlank() ? column + " IS NULL" : column + " = " + placeholder(v);
}

// Clearing here lets one query be built repeatedly, while matches_ is kept and applies to each
// build. The conditions come first in the text, so they must run before anything else binds a
// value.
Status ReadQuery::conditions(std::vector<std::string>& where) {
  binds_.clear();
  fixed_.clear();
  for (const auto* list : {&view_.restriction, &view_.filter}) {
    for (const Condition& c : *list) {
      std::string col;
      HOST_RETURN_IF_ERROR(column(c.field, col));
      where.push_back(equals(col, c.value));
      // Restrictions and filters are equalities, so these fields have one value in the result and
      // can leave the order. Matches are not noted here, because a prefix match lets its field
      // vary.
      fixed_.push_back(c.field);
    }
  }
  for (const Match& m : matches_) {
    std::string col;
    HOST_RETURN_IF_ERROR(column(m.field, col));
    // A prefix is only tested for text; a wanted value of another type, or blank, is compared for
    // equality.
    if (m.kind == FieldMatch::kTextPrefix && m.wanted.isText())
      where.push_back(
          dialect_.textPrefixTest(col, placeholder(dialect_.textPrefixValue(m.wanted))));
    else
      where.push_back(equals(col, m.wanted));
  }
  return Status::ok();
}

Status ReadQuery::requireMatch(int field, const Value& wanted, FieldMatch kind) {
  // The column name is not kept: this call only rejects an unknown field now, before the match is
  // stored.
  std::string col;
  HOST_RETURN_IF_ERROR(column(field, col));
  matches_.push_back({field, wanted, kind});
  return Status::ok();
}

namespace {

std::string whereClause(const std::vector<std::string>& where) {
  std::string sql;
  for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " AND " : " WHERE ") + where[i];
  return sql;
}

}  // namespace

Status ReadQuery::buildCount(std::string& sql) {
  std::vector<std::string> where;
  HOST_RETURN_IF_ERROR(conditions(where));
  std::string table;
  HOST_RETURN_IF_ERROR(dialect_.quote(schema_.name, table));
  sql = "SELECT count(*) FROM " + table + whereClause(where);
  return Status::ok();
}

Status ReadQuery::build(Seek seek, const StoredRow* from, std::size_t limit,
                        const std::string& columns, std::string& sql) {
  std::vector<std::string> where;
  HOST_RETURN_IF_ERROR(conditions(where));
  // Backward seeks sort descending, so LIMIT keeps the records nearest the position; the rows
  // arrive in reverse of the view's order.
  const bool backwards = seek == Seek::kLast || seek == Seek::kBefore;
  std::vector<int> terms;  // order fields that still vary; -1 stands for the record id
  for (int f : order_) {
    // With order (2, 5) and a filter on 2, the terms are 5 and the record id. A key order keeps
    // its fixed fields, since keyPredicate compares the key from its first field on.
    if (uniqueOrder_ || std::find(fixed_.begin(), fixed_.end(), f) == fixed_.end())
      terms.push_back(f);
  }
  // The record id breaks ties, so records with equal order fields still have one definite sequence
  // and a seek neither skips nor repeats them.
  if (!uniqueOrder_) terms.push_back(-1);
  if (from && (seek == Seek::kAfter || seek == Seek::kBefore || seek == Seek::kAtOrAfter)) {
    std::string p;
    HOST_RETURN_IF_ERROR(uniqueOrder_ ? keyPredicate(seek, *from, terms, p)
                                      : nestedPredicate(seek, *from, terms, 0, p));
    if (!p.empty()) where.push_back(p);
  }
  std::string table;
  HOST_RETURN_IF_ERROR(dialect_.quote(schema_.name, table));
  sql = "SELECT " + columns + " FROM " + table + whereClause(where) + " ORDER BY ";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    std::string col;
    HOST_RETURN_IF_ERROR(column(terms[i], col));
    sql += (i ? ", " : "") + col +
           dialect_.orderSuffix(
               backwards ? SqlDialect::Direction::kDescending : SqlDialect::Direction::kAscending,
               terms[i] < 0 ? SqlDialect::Sorted::kRecordId : SqlDialect::Sorted::kField);
  }
  // Bound last because LIMIT ends the statement.
  sql += " LIMIT " + (dialect_.bindsLimit()
                          ? placeholder(Value::integer(static_cast<std::int64_t>(limit)))
                          : std::to_string(limit));
  return Status::ok();
}

// Row-value comparison over the key; a partial key (trailing blanks) compares its prefix.
Status ReadQuery::keyPredicate(Seek seek, const StoredRow& from, const std::vector<int>& terms,
                               std::string& out) {
  std::vector<int> used;
  // Stops at the first blank; values behind it are ignored.
  for (int t : terms) {
    if (termValue(from, t).isBlank()) break;
    used.push_back(t);
  }
  // A position blank from its first field lies before every record: after it is everything, before
  // it nothing, and at or after it needs no condition.
  if (used.empty()) {
    out = seek == Seek::kAtOrAfter ? "" : dialect_.literal(seek == Seek::kAfter);
    return Status::ok();
  }
  const bool partial = used.size() < terms.size();
  std::string lhs = "(", rhs = "(";
  for (std::size_t i = 0; i < used.size(); ++i) {
    std::string col;
    HOST_RETURN_IF_ERROR(column(used[i], col));
    lhs += (i ? "," : "") + col;
    rhs += (i ? "," : "") + placeholder(termValue(from, used[i]));
  }
  // For the position (5, blank), records with a = 5 and a filled second field come after it, so
  // kAfter becomes (a) >= (5); a strict > would lose them. kBefore stays (a) < (5) for the same
  // reason.
  const char* op = seek == Seek::kAfter    ? (partial ? " >= " : " > ")
                   : seek == Seek::kBefore ? " < "
                                           : " >= ";
  // A single column in parentheses is no row value; the comparison reads the same.
  out = lhs + ")" + op + rhs + ")";
  return Status::ok();
}

// Blank sorts before every value: after (a, b, id) means a > va, or a = va and (b, id)
// after (vb, vid); "x > blank" is "x is not blank" and "x < blank" never holds.
Status ReadQuery::nestedPredicate(Seek seek, const StoredRow& from, const std::vector<int>& terms,
                                  std::size_t i, std::string& out) {
  const int t = terms[i];
  const Value v = termValue(from, t);
  std::string name;
  HOST_RETURN_IF_ERROR(column(t, name));
  const bool last = i + 1 == terms.size();
  // Made first, so that its value is bound before those of the predicate it stands before.
  std::string range;
  // Both branches of the OR below imply this bound, so it changes no result; it states the range
  // as a plain AND term. Going backwards it would be wrong, since blanks sort first and a
  // comparison with NULL drops them.
  if (!last && seek != Seek::kBefore && !v.isBlank() && dialect_.boundsSeekRange())
    range = name + " >= " + placeholder(v);
  std::string beyond;
  if (seek == Seek::kBefore) {
    beyond = v.isBlank() ? dialect_.literal(false)
                         : "(" + name + " < " + placeholder(v) + " OR " + name + " IS NULL)";
  } else if (last && seek == Seek::kAtOrAfter) {
    if (v.isBlank()) {
      out = dialect_.literal(true);
      return Status::ok();
    }
    beyond = name + " >= " + placeholder(v);
  } else if (v.isBlank()) {
    beyond = name + " IS NOT NULL";
  } else {
    beyond = name + " > " + placeholder(v);
  }
  if (last) {
    out = beyond;
    return Status::ok();
  }
  // Bound after beyond and before the recursion, as the text runs. For a = 5, id = 9 and kAfter,
  // with the range, the result is (a >= 5 AND (a > 5 OR (a = 5 AND id > 9))), binding 5, 5, 5, 9.
  const std::string same = equals(name, v);
  std::string rest;
  HOST_RETURN_IF_ERROR(nestedPredicate(seek, from, terms, i + 1, rest));
  out = "(" + beyond + " OR (" + same + " AND " + rest + "))";
  if (!range.empty()) out = "(" + range + " AND " + out + ")";
  return Status::ok();
}

}  // namespace host
