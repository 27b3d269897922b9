#pragma once
// RAII wrappers over SQLite's C API: one connection, its prepared statements, and a cache of
// statements by SQL text. Errors come back as host Status values, never printed.

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "host/status.h"
#include "host/table_store.h"
#include "host/value.h"

namespace host::sqlite {

// Whether a stored value is one a field of `type` can hold, and, when `out` is given, the value
// as the field holds it (left untouched when not). The one rule for reading a stored value:
// reads and the store's check of damaged values both apply it.
[[nodiscard]] bool readStored(sqlite3_value* stored, const FieldType& type, Value* out);

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  sqlite3_stmt* get() const { return stmt_; }
  // Clears bindings and resets the statement for another run.
  void reset();
  void bind(int index, const Value& value);
  // As bind, for a value that stays as it is until the statement is reset: its text is read
  // where it lies instead of being copied.
  void bindKept(int index, const Value& value);
  void bindText(int index, std::string_view text);
  void bindInt(int index, std::int64_t n);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Reads a column as a field of `type` holds it. False, with `out` untouched, when the stored
  // value is not one a field of that type can hold (text in a number, a date that is no day,
  // a text longer than its field): the record is damaged, and reading it as blank would let
  // the next post write the blank back.
  [[nodiscard]] bool column(int index, const FieldType& type, Value& out) const;
  // The stored value as SQLite renders it, for messages about damaged values.
  std::string columnForMessage(int index) const;
  std::int64_t columnInt(int index) const { return sqlite3_column_int64(stmt_, index); }
  // The column's stored value, valid until the statement moves on.
  sqlite3_value* columnValue(int index) const { return sqlite3_column_value(stmt_, index); }
  std::string columnText(int index) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// What an SQLite failure means, in the user's terms: a read-only directory or file, a full
// disk and a store another program holds are said to be so (kStoreFault); only a file that is
// not a sound table store is damaged (kDamagedTable); a taken key is kDuplicateKey. `rc` is
// the extended result code, `systemErrno` the error the operating system gave (0 if none),
// `location` the store's directory, `context` what was being done and `detail` SQLite's text.
Status storeFailure(int rc, int systemErrno, std::string_view location, std::string_view context,
                    std::string_view detail);

class Connection {
 public:
  // Opens (and with `create`, creates) the database file at `path`, which lies in the
  // directory `location`. An existing store that this process may not write (a read-only
  // file, directory or file system, or a -wal or -shm file of another account's that this
  // one cannot write) is opened read-only: reads work, writes fail as read-only, naming the
  // file that makes it so. Where SQLite cannot keep its shared-memory file beside a read-only
  // store, the file is read as immutable: a snapshot as of the last checkpoint.
  [[nodiscard]] static Status open(const std::string& path, const std::string& location,
                                   bool create, std::unique_ptr<Connection>& out);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* db() const { return db_; }
  bool readOnly() const { return readOnly_; }
  // Why a store this account may otherwise write was opened read-only ("The store's write-ahead
  // file ... belongs to ben and is not writable for you"); empty when it was not, or when the
  // file or directory itself is read-only.
  const std::string& readOnlyReason() const { return readOnlyReason_; }
  [[nodiscard]] Status exec(const std::string& sql);
  // Runs one statement that returns no rows, prepared once and kept: for the statements run
  // again and again (a transaction's BEGIN, COMMIT and savepoints), whose parsing would cost
  // more than their work.
  [[nodiscard]] Status run(const std::string& sql);
  [[nodiscard]] Status prepare(const std::string& sql, Statement& out);
  // A statement prepared once and kept; it is reset before it is handed out.
  [[nodiscard]] Status cached(const std::string& sql, Statement*& out);
  // Forgets cached statements (after a transaction failed).
  void clearCache() { cache_.clear(); }
  // Forgets the cached statements that may name the table `table` or one of its indexes
  // (after it was dropped or created), keeping the others prepared.
  void forgetStatementsOn(std::string_view table);
  // A Status for SQLite result code `rc`, with the connection's message and `context`.
  Status failure(int rc, std::string_view context) const;
  // On a connection opened read-only, the refusal of a change (`refused` says which:
  // "Entitylk cannot be changed"): kNotAllowed, naming that the store is read-only for this
  // user and why; counted in refusals(). Every write this connection refuses comes here.
  Status refuseChange(std::string_view refused) const;
  const TableStore::ReadOnlyRefusals& refusals() const { return refusals_; }

 private:
  Connection(sqlite3* db, std::string location, bool readOnly, std::string readOnlyReason)
      : db_(db),
        location_(std::move(location)),
        readOnly_(readOnly),
        readOnlyReason_(std::move(readOnlyReason)) {}
  Status fault(int rc, std::string_view context, std::string_view detail) const;
  sqlite3* db_;
  std::string location_;
  bool readOnly_;
  std::string readOnlyReason_;
  // Counted by the const calls that make failures: a refusal changes no state of the store.
  mutable TableStore::ReadOnlyRefusals refusals_;
  std::map<std::string, Statement, std::less<>> cache_;
};

// One write's transaction: rolls back unless committed; BEGIN IMMEDIATE so that a writer
// waits for others up front. Inside a transaction the connection already has open, it is a
// savepoint of it, so that a failed write undoes itself alone and the rest goes on.
class WriteTransaction {
 public:
  explicit WriteTransaction(Connection& conn) : conn_(conn) {}
  ~WriteTransaction();
  [[nodiscard]] Status begin();
  [[nodiscard]] Status commit();

 private:
  Connection& conn_;
  bool open_ = false;
  bool savepoint_ = false;
};

std::string quoteIdentifier(std::string_view name);

}  // namespace host::sqlite
