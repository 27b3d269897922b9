// The embedded store's reads: each one statement (host/read_query.h) that seeks its start in
// the view's order and reads a batch of records, or counts them, or finds the first that
// matches.

#include <algorithm>

#include "host/read_query.h"
#include "host/sqlite/sqlite_dialect.h"
#include "host/sqlite/sqlite_table_store.h"
#include "host/sqlite/store_sql.h"

namespace host::sqlite {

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
  const SqliteDialect dialect;
  ReadQuery query(dialect, schema, view);
  std::string sql;
  Statement* stmt = nullptr;
  if (s = query.build(seek, from, limit, selectList(schema), sql); s)
    s = prepareBound(sql, query.binds(), stmt);
  if (!s) {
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

StatusOr<bool> SqliteTableStore::readOrderFields(const TableSchema& schema, const ViewSpec& view,
                                                 Seek seek, const StoredRow* from,
                                                 std::size_t limit, std::vector<StoredRow>& out) {
  std::vector<bool> only = orderReadFields(schema, view);
  const bool complete = std::all_of(only.begin(), only.end(), [](bool b) { return b; });
  // As in read, `out`'s rows are written over.
  Status s = settle();
  if (!s || limit == 0) {
    out.clear();
    HOST_RETURN_IF_ERROR(s);
    return complete;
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
  const SqliteDialect dialect;
  ReadQuery query(dialect, schema, view);
  std::string sql;
  Statement* stmt = nullptr;
  if (s = query.build(seek, from, limit, partialSelectList(schema, only), sql); s)
    s = prepareBound(sql, query.binds(), stmt);
  if (!s) {
    out.clear();
    return s;
  }
  HOST_RETURN_IF_ERROR(readRows(schema, *stmt, limit, out, &sources));
  return complete;
}

// One statement: the store scans in view order and stops at the first match, so only its id
// comes out.
StatusOr<std::optional<RowId>> SqliteTableStore::doFindFirst(const TableSchema& schema,
                                                             const ViewSpec& view, int field,
                                                             const Value& wanted, FieldMatch kind) {
  HOST_RETURN_IF_ERROR(settle());
  const SqliteDialect dialect;
  ReadQuery query(dialect, schema, view);
  HOST_RETURN_IF_ERROR(query.requireMatch(field, wanted, kind));
  std::string sql;
  HOST_RETURN_IF_ERROR(query.build(Seek::kFirst, nullptr, 1, kIdColumn, sql));
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(prepareBound(sql, query.binds(), stmt));
  const int rc = stmt->step();
  std::optional<RowId> out;
  if (rc == SQLITE_ROW) out = stmt->columnInt(0);
  Status s = rc == SQLITE_ROW || rc == SQLITE_DONE
                 ? Status::ok()
                 : conn_->failure(rc, "Cannot search table " + schema.name);
  stmt->reset();
  HOST_RETURN_IF_ERROR(s);
  return out;
}

StatusOr<std::optional<StoredRow>> SqliteTableStore::fetch(const TableSchema& schema, RowId id) {
  HOST_RETURN_IF_ERROR(settle());
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(recordSql(schema).fetch, stmt));
  stmt->bindInt(1, id);
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(readRows(schema, *stmt, 1, rows));
  if (rows.empty()) return std::optional<StoredRow>();
  return std::optional<StoredRow>(std::move(rows.front()));
}

StatusOr<std::int64_t> SqliteTableStore::count(const TableSchema& schema, const ViewSpec& view) {
  HOST_RETURN_IF_ERROR(settle());
  const SqliteDialect dialect;
  ReadQuery query(dialect, schema, view);
  std::string sql;
  HOST_RETURN_IF_ERROR(query.buildCount(sql));
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(prepareBound(sql, query.binds(), stmt));
  const int rc = stmt->step();
  if (rc != SQLITE_ROW) {
    Status s = conn_->failure(rc, "Cannot count table " + schema.name);
    stmt->reset();
    return s;
  }
  const std::int64_t out = stmt->columnInt(0);
  stmt->reset();
  return out;
}

}  // namespace host::sqlite
