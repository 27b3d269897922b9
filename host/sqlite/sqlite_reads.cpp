// The embedded store's reads: each one statement that seeks its start in the view's order
// (keyset, not offset, so a read is as cheap at the end of a table as at its start) and reads
// a batch of records, or counts them, or finds the first that matches.

#include <algorithm>

#include "host/sqlite/sqlite_table_store.h"
#include "host/sqlite/store_sql.h"
#include "host/sqlite/text_functions.h"

namespace host::sqlite {

namespace {

// Builds the WHERE and ORDER BY of a read; binds collect in order of the placeholders.
class ReadQuery {
 public:
  ReadQuery(const TableSchema& schema, const ViewSpec& view) : schema_(schema), view_(view) {
    order_ = view.order.empty() ? schema.keyOrder() : view.order;
    // A unique key whose fields are never blank orders every record by itself.
    uniqueOrder_ = schema.keyFields > 0 && order_ == schema.keyOrder();
  }

  // A condition beyond the view's, with one bound value.
  void require(std::string condition, Value bind) {
    extra_.push_back(std::move(condition));
    extraBinds_.push_back(std::move(bind));
  }

  // SELECT `columns` ... LIMIT n from the seek position.
  std::string build(Seek seek, const StoredRow* from, std::size_t limit,
                    const std::string& columns) {
    std::vector<std::string> where;
    for (const auto* list : {&view_.restriction, &view_.filter}) {
      for (const Condition& c : *list) {
        where.push_back(column(schema_, c.field) + " IS ?");
        binds_.push_back(c.value);
        fixed_.push_back(c.field);
      }
    }
    where.insert(where.end(), extra_.begin(), extra_.end());
    binds_.insert(binds_.end(), extraBinds_.begin(), extraBinds_.end());
    const bool backwards = seek == Seek::kLast || seek == Seek::kBefore;
    std::vector<int> terms;  // order fields that still vary; -1 stands for the record id
    for (int f : order_) {
      if (uniqueOrder_ || std::find(fixed_.begin(), fixed_.end(), f) == fixed_.end())
        terms.push_back(f);
    }
    if (!uniqueOrder_) terms.push_back(-1);
    if (from && (seek == Seek::kAfter || seek == Seek::kBefore || seek == Seek::kAtOrAfter)) {
      std::string p =
          uniqueOrder_ ? keyPredicate(seek, *from, terms) : nestedPredicate(seek, *from, terms, 0);
      if (!p.empty()) where.push_back(p);
    }
    std::string sql = "SELECT " + columns + " FROM " + quoteIdentifier(schema_.name);
    if (!where.empty()) {
      sql += " WHERE ";
      for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " AND " : "") + where[i];
    }
    sql += " ORDER BY ";
    for (std::size_t i = 0; i < terms.size(); ++i) {
      sql += (i ? ", " : "") + termName(terms[i]) + (backwards ? " DESC" : "");
    }
    sql += " LIMIT " + std::to_string(limit);
    return sql;
  }

  const std::vector<Value>& binds() const { return binds_; }

 private:
  std::string termName(int term) const { return term < 0 ? kIdColumn : column(schema_, term); }

  Value termValue(const StoredRow& from, int term) const {
    if (term < 0) return Value::integer(from.id);
    return static_cast<std::size_t>(term) < from.values.size()
               ? from.values[static_cast<std::size_t>(term)]
               : Value::blank();
  }

  // Row-value comparison over the key; a partial key (trailing blanks) compares its prefix.
  std::string keyPredicate(Seek seek, const StoredRow& from, const std::vector<int>& terms) {
    std::vector<int> used;
    for (int t : terms) {
      if (termValue(from, t).isBlank()) break;
      used.push_back(t);
    }
    if (used.empty()) return seek == Seek::kAtOrAfter ? "" : (seek == Seek::kAfter ? "1" : "0");
    const bool partial = used.size() < terms.size();
    std::string lhs = "(", rhs = "(";
    for (std::size_t i = 0; i < used.size(); ++i) {
      lhs += (i ? "," : "") + termName(used[i]);
      rhs += i ? ",?" : "?";
      binds_.push_back(termValue(from, used[i]));
    }
    const char* op = seek == Seek::kAfter    ? (partial ? " >= " : " > ")
                     : seek == Seek::kBefore ? " < "
                                             : " >= ";
    return lhs + ")" + op + rhs + ")";
  }

  // Blank sorts before every value: after (a, b, id) means a > va, or a = va and (b, id)
  // after (vb, vid); "x > blank" is "x is not blank" and "x < blank" never holds.
  std::string nestedPredicate(Seek seek, const StoredRow& from, const std::vector<int>& terms,
                              std::size_t i) {
    const int t = terms[i];
    const Value v = termValue(from, t);
    const std::size_t firstBind = binds_.size();
    const std::string name = termName(t);
    const bool last = i + 1 == terms.size();
    std::string beyond;
    if (seek == Seek::kBefore) {
      if (v.isBlank())
        beyond = "0";
      else {
        beyond = "(" + name + " < ? OR " + name + " IS NULL)";
        binds_.push_back(v);
      }
    } else if (last && seek == Seek::kAtOrAfter) {
      if (v.isBlank()) return "1";
      beyond = name + " >= ?";
      binds_.push_back(v);
    } else if (v.isBlank()) {
      beyond = name + " IS NOT NULL";
    } else {
      beyond = name + " > ?";
      binds_.push_back(v);
    }
    if (last) return beyond;
    std::string same = name + " IS ?";
    binds_.push_back(v);
    std::string p =
        "(" + beyond + " OR (" + same + " AND " + nestedPredicate(seek, from, terms, i + 1) + "))";
    if (seek == Seek::kBefore || v.isBlank()) return p;
    // Redundant with the rest, but an index can start at a range while it cannot at an OR:
    // without it a seek reads the view from its start and a scan costs the square of its size.
    binds_.insert(binds_.begin() + static_cast<std::ptrdiff_t>(firstBind), v);
    return "(" + name + " >= ? AND " + p + ")";
  }

  const TableSchema& schema_;
  const ViewSpec& view_;
  std::vector<int> order_;
  std::vector<int> fixed_;
  bool uniqueOrder_ = false;
  std::vector<Value> binds_;
  std::vector<std::string> extra_;
  std::vector<Value> extraBinds_;
};

}  // namespace

Status SqliteTableStore::readRows(const TableSchema& schema, Statement& stmt, std::size_t limit,
                                  std::vector<StoredRow>& out,
                                  const std::vector<FieldSource>* sources) {
  // The rows already in `out` are written over, not made anew: a scan hands back the storage
  // of the records it has left, and reading a batch then allocates little.
  std::size_t n = 0;
  out.reserve(std::min<std::size_t>(limit, 4096));
  const std::size_t width = schema.fields.size();
  int rc;
  while (n < limit && (rc = stmt.step()) == SQLITE_ROW) {
    if (n == out.size()) {
      out.emplace_back();
      if (!spareRows_.empty()) {
        out.back().values.swap(spareRows_.back());
        spareRows_.pop_back();
      }
    }
    StoredRow& row = out[n++];
    row.id = stmt.columnInt(0);
    row.values.resize(width);
    int index = 1;
    for (std::size_t i = 0; i < width; ++i) {
      Value& value = row.values[i];
      if (sources) {
        const FieldSource& source = (*sources)[i];
        if (source.kind == FieldSource::Kind::kBlank) {
          if (!value.isBlank()) value = Value::blank();
          continue;
        }
        if (source.kind == FieldSource::Kind::kFixed) {
          if (!(value == *source.fixed)) value = *source.fixed;
          continue;
        }
      }
      if (!stmt.column(index, schema.fields[i].type, value)) {
        Status s = damagedValue(schema, row.id, schema.fields[i], stmt.columnForMessage(index));
        out.resize(n - 1);
        stmt.reset();
        return s;
      }
      ++index;
    }
  }
  constexpr std::size_t kSpareRows = 4096;
  while (out.size() > n) {
    if (spareRows_.size() < kSpareRows) spareRows_.push_back(std::move(out.back().values));
    out.pop_back();
  }
  if (n < limit && rc != SQLITE_DONE) {
    Status s = conn_->failure(rc, "Cannot read table " + schema.name);
    stmt.reset();
    return s;
  }
  stmt.reset();
  return Status::ok();
}

Status SqliteTableStore::read(const TableSchema& schema, const ViewSpec& view, Seek seek,
                              const StoredRow* from, std::size_t limit,
                              std::vector<StoredRow>& out) {
  // `out`'s rows stay until readRows writes over them, so that their storage is reused.
  Status s = settle();
  if (!s || limit == 0) {
    out.clear();
    return s;
  }
  ReadQuery query(schema, view);
  const std::string sql = query.build(seek, from, limit, selectList(schema));
  Statement* stmt = nullptr;
  if (s = prepareBound(sql, query.binds(), stmt); !s) {
    out.clear();
    return s;
  }
  return readRows(schema, *stmt, limit, out);
}

Status SqliteTableStore::prepareBound(const std::string& sql, const std::vector<Value>& binds,
                                      Statement*& stmt) {
  HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
  int index = 1;
  for (const Value& v : binds) stmt->bind(index++, v);
  return Status::ok();
}

Status SqliteTableStore::readOrderFields(const TableSchema& schema, const ViewSpec& view, Seek seek,
                                         const StoredRow* from, std::size_t limit,
                                         std::vector<StoredRow>& out, bool& complete) {
  std::vector<bool> only = orderReadFields(schema, view);
  complete = std::all_of(only.begin(), only.end(), [](bool b) { return b; });
  // As in read, `out`'s rows are written over.
  Status s = settle();
  if (!s || limit == 0) {
    out.clear();
    return s;
  }
  std::vector<FieldSource> sources(schema.fields.size());
  for (std::size_t f = 0; f < sources.size(); ++f)
    if (!only[f]) sources[f].kind = FieldSource::Kind::kBlank;
  // A text field that a condition fixes holds exactly the condition's text in every record
  // of the view: it is filled in here instead of being read record by record.
  for (const auto* list : {&view.restriction, &view.filter}) {
    for (const Condition& c : *list) {
      const auto f = static_cast<std::size_t>(c.field);
      if (f < only.size() && c.value.isText() && schema.fields[f].type.kind == FieldKind::kAlpha) {
        only[f] = false;
        sources[f] = {FieldSource::Kind::kFixed, &c.value};
      }
    }
  }
  ReadQuery query(schema, view);
  const std::string sql = query.build(seek, from, limit, partialSelectList(schema, only));
  Statement* stmt = nullptr;
  if (s = prepareBound(sql, query.binds(), stmt); !s) {
    out.clear();
    return s;
  }
  return readRows(schema, *stmt, limit, out, &sources);
}

// One statement: the store scans in view order and stops at the first match, so only its id
// comes out.
Status SqliteTableStore::findFirst(const TableSchema& schema, const ViewSpec& view, int field,
                                   const Value& wanted, FieldMatch kind,
                                   std::optional<RowId>& out) {
  out.reset();
  HOST_RETURN_IF_ERROR(settle());
  if (field < 0 || static_cast<std::size_t>(field) >= schema.fields.size())
    return Status::error(kUnknownField, "No field " + std::to_string(field) + " in " + schema.name);
  ReadQuery query(schema, view);
  const std::string c = column(schema, field);
  if (kind == FieldMatch::kTextPrefix && wanted.isText())
    query.require(std::string(kBeginsIgnoringCase) + "(" + c + ", ?)", wanted);
  else
    query.require(c + " IS ?", wanted);
  const std::string sql = query.build(Seek::kFirst, nullptr, 1, kIdColumn);
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(prepareBound(sql, query.binds(), stmt));
  const int rc = stmt->step();
  if (rc == SQLITE_ROW) out = stmt->columnInt(0);
  Status s = rc == SQLITE_ROW || rc == SQLITE_DONE
                 ? Status::ok()
                 : conn_->failure(rc, "Cannot search table " + schema.name);
  stmt->reset();
  return s;
}

Status SqliteTableStore::fetch(const TableSchema& schema, RowId id, std::optional<StoredRow>& out) {
  out.reset();
  HOST_RETURN_IF_ERROR(settle());
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(recordSql(schema).fetch, stmt));
  stmt->bindInt(1, id);
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(readRows(schema, *stmt, 1, rows));
  if (!rows.empty()) out = std::move(rows.front());
  return Status::ok();
}

Status SqliteTableStore::count(const TableSchema& schema, const ViewSpec& view, std::int64_t& out) {
  HOST_RETURN_IF_ERROR(settle());
  std::string sql = "SELECT count(*) FROM " + quoteIdentifier(schema.name);
  std::vector<const Value*> binds;
  bool first = true;
  for (const auto* list : {&view.restriction, &view.filter}) {
    for (const Condition& c : *list) {
      sql += (first ? " WHERE " : " AND ") + column(schema, c.field) + " IS ?";
      binds.push_back(&c.value);
      first = false;
    }
  }
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
  for (std::size_t i = 0; i < binds.size(); ++i) stmt->bind(static_cast<int>(i) + 1, *binds[i]);
  const int rc = stmt->step();
  if (rc != SQLITE_ROW) {
    Status s = conn_->failure(rc, "Cannot count table " + schema.name);
    stmt->reset();
    return s;
  }
  out = stmt->columnInt(0);
  stmt->reset();
  return Status::ok();
}

}  // namespace host::sqlite
