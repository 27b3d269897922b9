#include "host/postgres/pg_read_query.h"

#include <algorithm>

#include "host/postgres/pg_values.h"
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

ReadQuery::ReadQuery(const TableSchema& schema, const ViewSpec& view)
    : schema_(schema), view_(view) {
  order_ = view.order.empty() ? schema.keyOrder() : view.order;
  // A unique key whose fields are never blank orders every record by itself.
  uniqueOrder_ = schema.keyFields > 0 && order_ == schema.keyOrder();
}

Status ReadQuery::column(int term, std::string& out) const {
  if (term < 0) {
    out = kIdColumn;
    return Status::ok();
  }
  if (static_cast<std::size_t>(term) >= schema_.fields.size())
    return Status::error(kUnknownField, "No field " + std::to_string(term) + " in " + schema_.name);
  return quoteIdentifier(schema_.fields[static_cast<std::size_t>(term)].name, out);
}

Value ReadQuery::termValue(const StoredRow& from, int term) const {
  if (term < 0) return Value::integer(from.id);
  return static_cast<std::size_t>(term) < from.values.size()
             ? from.values[static_cast<std::size_t>(term)]
             : Value::blank();
}

std::string ReadQuery::placeholder(const Value& v) {
  params_.push_back(paramText(v));
  return "$" + std::to_string(params_.size());
}

// "IS NOT DISTINCT FROM" would say the same, but no index serves it.
std::string ReadQuery::equals(const std::string& column, const Value& v) {
  return v.isBlank() ? column + " IS NULL" : column + " = " + placeholder(v);
}

Status ReadQuery::conditions(std::vector<std::string>& where) {
  for (const auto* list : {&view_.restriction, &view_.filter}) {
    for (const Condition& c : *list) {
      std::string col;
      HOST_RETURN_IF_ERROR(column(c.field, col));
      where.push_back(equals(col, c.value));
      fixed_.push_back(c.field);
    }
  }
  return Status::ok();
}

// The prefix test folds the column's ASCII letters only, and compares with the wanted text
// folded here the same way: the server's own case folding follows its locale.
Status ReadQuery::requireMatch(int field, const Value& wanted, FieldMatch kind) {
  std::string col;
  HOST_RETURN_IF_ERROR(column(field, col));
  if (kind == FieldMatch::kTextPrefix && wanted.isText()) {
    required_.push_back("starts_with(translate(" + col +
                        ", 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'), " +
                        placeholder(Value::text(toUpperAscii(wanted.asText()))) + ")");
  } else {
    required_.push_back(equals(col, wanted));
  }
  return Status::ok();
}

Status ReadQuery::buildCount(std::string& sql) {
  std::vector<std::string> where;
  HOST_RETURN_IF_ERROR(conditions(where));
  std::string table;
  HOST_RETURN_IF_ERROR(quoteIdentifier(schema_.name, table));
  sql = "SELECT count(*) FROM " + table;
  for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " AND " : " WHERE ") + where[i];
  return Status::ok();
}

Status ReadQuery::build(Seek seek, const StoredRow* from, std::size_t limit, std::string& sql,
                        Select select) {
  std::vector<std::string> where;
  HOST_RETURN_IF_ERROR(conditions(where));
  where.insert(where.end(), required_.begin(), required_.end());
  const bool backwards = seek == Seek::kLast || seek == Seek::kBefore;
  std::vector<int> terms;  // order fields that still vary; -1 stands for the record id
  for (int f : order_) {
    if (uniqueOrder_ || std::find(fixed_.begin(), fixed_.end(), f) == fixed_.end())
      terms.push_back(f);
  }
  if (!uniqueOrder_) terms.push_back(-1);
  if (from && (seek == Seek::kAfter || seek == Seek::kBefore || seek == Seek::kAtOrAfter)) {
    std::string p;
    HOST_RETURN_IF_ERROR(uniqueOrder_ ? keyPredicate(seek, *from, terms, p)
                                      : nestedPredicate(seek, *from, terms, 0, p));
    if (!p.empty()) where.push_back(p);
  }
  std::string columns = kIdColumn, table;
  if (select == Select::kRecords) HOST_RETURN_IF_ERROR(selectList(schema_, columns));
  HOST_RETURN_IF_ERROR(quoteIdentifier(schema_.name, table));
  sql = "SELECT " + columns + " FROM " + table;
  for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " AND " : " WHERE ") + where[i];
  sql += " ORDER BY ";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    std::string col;
    HOST_RETURN_IF_ERROR(column(terms[i], col));
    // Blank sorts before every value, as in the embedded store.
    // The record id is never blank: plain ASC and DESC match its primary key's index.
    const char* direction = terms[i] < 0 ? (backwards ? " DESC" : " ASC")
                                         : (backwards ? " DESC NULLS LAST" : " ASC NULLS FIRST");
    sql += (i ? ", " : "") + col + direction;
  }
  sql += " LIMIT " + placeholder(Value::integer(static_cast<std::int64_t>(limit)));
  return Status::ok();
}

// Row-value comparison over the key; a partial key (trailing blanks) compares its prefix.
Status ReadQuery::keyPredicate(Seek seek, const StoredRow& from, const std::vector<int>& terms,
                               std::string& out) {
  std::vector<int> used;
  for (int t : terms) {
    if (termValue(from, t).isBlank()) break;
    used.push_back(t);
  }
  if (used.empty()) {
    out = seek == Seek::kAtOrAfter ? "" : (seek == Seek::kAfter ? "TRUE" : "FALSE");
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
  std::string beyond;
  if (seek == Seek::kBefore) {
    beyond =
        v.isBlank() ? "FALSE" : "(" + name + " < " + placeholder(v) + " OR " + name + " IS NULL)";
  } else if (last && seek == Seek::kAtOrAfter) {
    if (v.isBlank()) {
      out = "TRUE";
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
  const std::string same = equals(name, v);
  std::string rest;
  HOST_RETURN_IF_ERROR(nestedPredicate(seek, from, terms, i + 1, rest));
  out = "(" + beyond + " OR (" + same + " AND " + rest + "))";
  return Status::ok();
}

}  // namespace host::postgres
