/*
 * Wraps SQLite's C API for the raw benchmarks, turning a failed open, prepare, step or exec into a
 * std::runtime_error with a message. A statement is prepared once, then bound through chained
 * calls, stepped and reset for its next use.
 */
#include "bench/raw_db.h"

#include <stdexcept>

namespace bench {

namespace {
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}
}  // namespace

std::string quoted(std::string_view name) {
  std::string out = "\"";
  // A quote inside the name is doubled: a"b becomes "a""b".
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

RawStatement::RawStatement(sqlite3* db, const std::string& sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) fail(db, sql);
}

RawStatement& RawStatement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
RawStatement& RawStatement::bind(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}
RawStatement& RawStatement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view may end before the step.
  sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}
RawStatement& RawStatement::bindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}
RawStatement& RawStatement::bindColumn(int index, const RawStatement& from, int column) {
  sqlite3_bind_value(stmt_, index, sqlite3_column_value(from.stmt_, column));
  return *this;
}

bool RawStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, sqlite3_sql(stmt_));
}

void RawStatement::run() {
  while (step()) {
  }
  reset();
}

void RawStatement::reset() {
  // sqlite3_reset keeps the bound values; without the second call an old value would slip into the
  // next run.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

RawDb::RawDb(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // Read the message before closing, since it belongs to the handle. The destructor does not run
    // when a constructor throws, so the handle is closed here.
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open " + path + ": " + message);
  }
  sqlite3_busy_timeout(db_, 10000);
  exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
}

void RawDb::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string message = err ? err : "sqlite3_exec failed";
    sqlite3_free(err);
    throw std::runtime_error(sql + ": " + message);
  }
}

}  // namespace bench
