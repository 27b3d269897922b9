#pragma once
// The raw side of the benchmarks' ratios: one SQLite connection driven by plain C API calls,
// with the settings the store uses (WAL journal, synchronous=FULL, writers waiting up to ten
// seconds), so a ratio shows what the table services and the form's logic add on top.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

// One prepared statement; reset after each run. Throws std::runtime_error on misuse.
class RawStatement {
 public:
  RawStatement(sqlite3* db, const std::string& sql);
  ~RawStatement() { sqlite3_finalize(stmt_); }
  RawStatement(const RawStatement&) = delete;
  RawStatement& operator=(const RawStatement&) = delete;

  RawStatement& bind(int index, std::int64_t value);
  RawStatement& bind(int index, double value);
  RawStatement& bind(int index, std::string_view value);
  RawStatement& bindNull(int index);
  // Binds column `column` of the row `from` is on to parameter `index`, keeping its type.
  RawStatement& bindColumn(int index, const RawStatement& from, int column);
  // One step: true while a row is there, false when done. Throws on an error.
  bool step();
  // Runs to the end and resets.
  void run();
  void reset();
  std::int64_t columnInt(int column) const { return sqlite3_column_int64(stmt_, column); }
  int columnCount() const { return sqlite3_column_count(stmt_); }
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class RawDb {
 public:
  // Opens (creating) the database file at `path` with the store's settings.
  explicit RawDb(const std::string& path);
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  sqlite3* db() const { return db_; }
  // Runs one or more statements; throws with SQLite's message on failure.
  void exec(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

// The file that holds every table of a store directory.
inline std::string storeFile(const std::string& dir) { return dir + "/tables.sqlite"; }

// `name` as an SQL identifier in double quotes.
std::string quoted(std::string_view name);

}  // namespace bench
