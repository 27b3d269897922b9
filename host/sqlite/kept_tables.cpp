// The tables of a private store (SqliteTableStore::OpenMode::kPrivate) that are dropped and
// made again under the same definition, as a prior state's copies are at every commit and
// touch: kept, emptied and out of the definitions, rather than dropped, so that neither step
// changes the database's schema. A schema change makes the connection prepare every statement
// it holds afresh, which costs a short touch more than its writes.

#include "host/sqlite/sqlite_table_store.h"

namespace host::sqlite {

namespace {

// Runs a cached statement that returns no rows, with `name` bound to each of its parameters.
Status runNamed(Connection& conn, const std::string& sql, std::string_view name,
                const std::string& failure) {
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn.cached(sql, stmt));
  for (int i = 1; i <= sqlite3_bind_parameter_count(stmt->get()); ++i) stmt->bindText(i, name);
  const int rc = stmt->step();
  stmt->reset();
  if (rc != SQLITE_DONE) return conn.failure(rc, failure);
  return Status::ok();
}

}  // namespace

Status SqliteTableStore::keepDropped(const TableSchema& schema) {
  const std::string failure = "Cannot delete table " + schema.name;
  WriteTransaction txn(*conn_);
  HOST_RETURN_IF_ERROR(txn.begin());
  HOST_RETURN_IF_ERROR(
      runNamed(*conn_, "DELETE FROM " + quoteIdentifier(schema.name), schema.name, failure));
  HOST_RETURN_IF_ERROR(runNamed(*conn_,
                                "INSERT OR REPLACE INTO _kept(name, definition) "
                                "SELECT name, definition FROM _tables WHERE name = ?",
                                schema.name, failure));
  HOST_RETURN_IF_ERROR(
      runNamed(*conn_, "DELETE FROM _tables WHERE name = ?", schema.name, failure));
  HOST_RETURN_IF_ERROR(txn.commit());
  // The schema stays as it was, so the definitions read stay current but for this one.
  definitions_.erase(toUpperAscii(schema.name));
  noteWrite(schema.name);
  return Status::ok();
}

Status SqliteTableStore::takeBackKept(const TableSchema& schema, bool& reused, RowId& lastId) {
  reused = false;
  lastId = 0;
  const std::string failure = "Cannot create table " + schema.name;
  Statement* kept = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("SELECT definition FROM _kept WHERE name = ?", kept));
  kept->bindText(1, schema.name);
  int rc = kept->step();
  if (rc == SQLITE_DONE) {
    kept->reset();
    return Status::ok();
  }
  if (rc != SQLITE_ROW) {
    kept->reset();
    return conn_->failure(rc, failure);
  }
  const bool same = kept->columnText(0) == schema.serialize();
  kept->reset();
  if (!same) {
    // Another definition needs a table of its own: the kept one goes as a dropped table does,
    // its last id retired with its name.
    HOST_RETURN_IF_ERROR(runNamed(*conn_,
                                  "INSERT INTO _retired(name, seq) SELECT ?, seq FROM "
                                  "sqlite_sequence WHERE name = ? "
                                  "ON CONFLICT(name) DO UPDATE SET seq = max(seq, excluded.seq)",
                                  schema.name, failure));
    HOST_RETURN_IF_ERROR(conn_->exec("DROP TABLE " + quoteIdentifier(schema.name)));
    HOST_RETURN_IF_ERROR(
        runNamed(*conn_, "DELETE FROM _kept WHERE name = ?", schema.name, failure));
    conn_->forgetStatementsOn(schema.name);
    return Status::ok();
  }
  // Emptied when kept; emptied again in case a write through an old definition reached it.
  HOST_RETURN_IF_ERROR(
      runNamed(*conn_, "DELETE FROM " + quoteIdentifier(schema.name), schema.name, failure));
  HOST_RETURN_IF_ERROR(runNamed(*conn_, "DELETE FROM _kept WHERE name = ?", schema.name, failure));
  Statement* meta = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("INSERT INTO _tables(name, definition) VALUES(?, ?)", meta));
  meta->bindText(1, schema.name);
  meta->bindText(2, schema.serialize());
  rc = meta->step();
  meta->reset();
  if (rc != SQLITE_DONE) return conn_->failure(rc, failure);
  // Its ids go on from the last it gave (AUTOINCREMENT keeps it across the emptying).
  Statement* seq = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("SELECT seq FROM sqlite_sequence WHERE name = ?", seq));
  seq->bindText(1, schema.name);
  rc = seq->step();
  if (rc == SQLITE_ROW) lastId = seq->columnInt(0);
  seq->reset();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return conn_->failure(rc, failure);
  reused = true;
  return Status::ok();
}

}  // namespace host::sqlite
