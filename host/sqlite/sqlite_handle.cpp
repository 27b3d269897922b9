#include "host/sqlite/sqlite_handle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "host/sqlite/store_files.h"
#include "host/text.h"

namespace host::sqlite {

namespace {
// How long a writer waits for another user's transaction before giving up.
constexpr int kBusyTimeoutMs = 10000;
}  // namespace

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void Statement::bind(int index, const Value& value) {
  if (value.isBlank())
    sqlite3_bind_null(stmt_, index);
  else if (value.isText())
    bindText(index, value.asText());
  else if (value.isInteger())
    sqlite3_bind_int64(stmt_, index, value.asInteger());
  else if (value.isNumber())
    sqlite3_bind_double(stmt_, index, value.asDouble());
  else
    bindText(index, value.asDate().toIso());
}

void Statement::bindKept(int index, const Value& value) {
  if (!value.isText()) return bind(index, value);
  const std::string& text = value.asText();
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

void Statement::bindText(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::bindInt(int index, std::int64_t n) { sqlite3_bind_int64(stmt_, index, n); }

int Statement::step() { return sqlite3_step(stmt_); }

std::string Statement::columnText(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)))
              : std::string();
}

bool readStored(sqlite3_value* stored, const FieldType& type, Value* out) {
  const int kind = sqlite3_value_type(stored);
  if (kind == SQLITE_NULL) {
    if (out) *out = Value::blank();
    return true;
  }
  auto text = [&] {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(stored));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(stored)))
             : std::string_view();
  };
  switch (type.kind) {
    case FieldKind::kAlpha: {
      if (kind != SQLITE_TEXT) return false;
      // A character takes at least a byte: only a text of more bytes than characters allowed
      // needs counting, and only then, or to keep it, are its bytes asked for (SQLite copies
      // a text out of its page to end it with a zero byte).
      const auto limit = static_cast<std::size_t>(type.size);
      if (static_cast<std::size_t>(sqlite3_value_bytes(stored)) > limit &&
          characterCount(text()) > limit)
        return false;
      if (out) *out = Value::text(std::string(text()));
      return true;
    }
    case FieldKind::kShort: {
      if (kind != SQLITE_INTEGER) return false;
      const std::int64_t n = sqlite3_value_int64(stored);
      if (n < -32768 || n > 32767) return false;
      if (out) *out = Value::integer(n);
      return true;
    }
    case FieldKind::kNumber:
    case FieldKind::kMoney: {
      if (kind != SQLITE_FLOAT && kind != SQLITE_INTEGER) return false;
      const double d = sqlite3_value_double(stored);
      if (!std::isfinite(d)) return false;
      if (out) *out = Value::number(d);
      return true;
    }
    case FieldKind::kDate: {
      if (kind != SQLITE_TEXT) return false;
      const std::optional<Date> date = Date::parseIso(text());
      if (!date) return false;
      if (out) *out = Value::date(*date);
      return true;
    }
  }
  return false;
}

bool Statement::column(int index, const FieldType& type, Value& out) const {
  return readStored(sqlite3_column_value(stmt_, index), type, &out);
}

std::string Statement::columnForMessage(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_TEXT:
      return "\"" + columnText(index) + "\"";
    case SQLITE_BLOB:
      return "binary data";
    default:
      return columnText(index);
  }
}

Status storeFailure(int rc, int systemErrno, std::string_view location, std::string_view context,
                    std::string_view detail) {
  const int primary = rc & 0xff;
  const std::string where(location);
  const std::string what =
      std::string(context) + (context.empty() ? "" : ": ") + std::string(detail);
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
    return Status::error(kDuplicateKey, what);
  if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
    return Status::error(
        kDamagedTable, "The table store in " + where + " is damaged or not a table store: " + what);
  }
  if (primary == SQLITE_FULL || systemErrno == ENOSPC || systemErrno == EDQUOT) {
    return Status::error(kStoreFault,
                         "The disk that holds the table store in " + where + " is full: " + what);
  }
  if (primary == SQLITE_READONLY || systemErrno == EROFS ||
      (primary == SQLITE_CANTOPEN && (systemErrno == EACCES || systemErrno == EPERM))) {
    return Status::error(kStoreFault,
                         "The table store in " + where + " is read-only for this user: " + what);
  }
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    return Status::error(kStoreFault, "The table store in " + where +
                                          " is busy: another program holds it (" + what + ")");
  }
  return Status::error(kStoreFault, what);
}

namespace {

// Whether this process may write the store's file and the directory it lies in (SQLite makes
// its -wal and -shm files there).
bool writable(const std::string& path, const std::string& location) {
  return ::access(location.c_str(), W_OK) == 0 &&
         (::access(path.c_str(), W_OK) == 0 || errno == ENOENT);
}

int openDb(const std::string& name, int flags, sqlite3*& db) {
  db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (db) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
  }
  return rc;
}

// The URI of a file to be read as immutable; '?' and '#' would end the path, '%' escapes.
std::string immutableUri(const std::string& path) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '?' || c == '#' || c == '%') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
      uri += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

Status Connection::open(const std::string& path, const std::string& location, bool create,
                        std::unique_ptr<Connection>& out) {
  // SQLite would make the file 0644 less the umask; the -wal and -shm it makes later copy
  // that mode, so the one mode chosen here is the whole store's.
  // SQLite would make the store wherever a dangling link points, out of this directory and
  // its group's reach.
  if (struct stat st{}, target{}; create && ::lstat(path.c_str(), &st) == 0 &&
                                  S_ISLNK(st.st_mode) && ::stat(path.c_str(), &target) != 0) {
    return Status::error(kStoreFault, path +
                                          " is a symbolic link to a file that does not exist: no "
                                          "table store is made through it; remove the link");
  }
  // Where the file cannot be made at all, SQLite's own attempt below says why.
  if (struct stat st{}; create && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    if (Status made = makeFile(path, newDatabaseMode(location));
        !made && ::access(path.c_str(), F_OK) == 0)
      return made;
  }
  // SQLite would open such a -wal or -shm for reading only and fail the first write with a
  // bare "attempt to write a readonly database".
  const std::optional<std::string> companion = create ? std::nullopt : unwritableCompanion(path);
  const bool readOnly = !create && (companion || !writable(path, location));
  const std::string reason = companion.value_or("");
  sqlite3* db = nullptr;
  int rc = openDb(
      path,
      readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0),
      db);
  auto fail = [&](std::string_view context) {
    Status s = storeFailure(rc, db ? sqlite3_system_errno(db) : errno, location, context,
                            db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    if (!reason.empty()) s = Status::error(kStoreFault, reason + ": " + s.message());
    sqlite3_close(db);
    return s;
  };
  if (rc != SQLITE_OK) {
    return (rc & 0xff) == SQLITE_CANTOPEN && !create && ::access(path.c_str(), F_OK) != 0
               ? Status::error(kNoSuchTable, "No tables are installed in " + location)
               : fail("Cannot open the table store " + path);
  }
  if (readOnly) {
    // Reading a WAL store needs its -shm file; where none exists and none can be made (in a
    // directory this account may not write: SQLITE_READONLY_DIRECTORY), the file can still be
    // read as it stands.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if ((rc & 0xff) == SQLITE_CANTOPEN || rc == SQLITE_READONLY_CANTINIT ||
        rc == SQLITE_READONLY_DIRECTORY) {
      sqlite3_close(db);
      rc = openDb(immutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, db);
      if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) return fail("Cannot read the table store " + path);
    out.reset(new Connection(db, location, true, reason));
    return Status::ok();
  }
  // WAL lets readers go on while one user writes; FULL makes each commit durable on return.
  rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                    nullptr);
  if (rc != SQLITE_OK) return fail("Cannot open the table store " + path);
  // The -wal and -shm stay when the last form closes: made again by the next clerk they would
  // be his, and for want of a setgid directory of his group only.
  int persist = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  out.reset(new Connection(db, location, false, ""));
  return Status::ok();
}

Connection::~Connection() {
  cache_.clear();
  sqlite3_close(db_);
}

Status Connection::exec(const std::string& sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return Status::ok();
  const std::string message = err ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  return fault(sqlite3_extended_errcode(db_), "", message);
}

Status Connection::fault(int rc, std::string_view context, std::string_view detail) const {
  if ((rc & 0xff) == SQLITE_READONLY && readOnly_)
    return refuseChange(context.empty() ? "changes are refused" : context);
  return storeFailure(rc, sqlite3_system_errno(db_), location_, context, detail);
}

Status Connection::refuseChange(std::string_view refused) const {
  Status s = Status::error(
      kNotAllowed,
      (readOnlyReason_.empty() ? "The table store in " + location_ + " is read-only for this user: "
                               : readOnlyReason_ + ", so the store is read-only for this user: ") +
          std::string(refused));
  ++refusals_.count;
  refusals_.last = s.message();
  return s;
}

Status Connection::run(const std::string& sql) {
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(cached(sql, stmt));
  const int rc = stmt->step();
  stmt->reset();
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) return Status::ok();
  return fault(sqlite3_extended_errcode(db_), "", sqlite3_errmsg(db_));
}

void Connection::forgetStatementsOn(std::string_view table) {
  // Names are quoted in the statements and compared without regard to case; an index's name
  // begins with its table's.
  const std::string opening = toUpperAscii("\"" + std::string(table));
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (toUpperAscii(it->first).find(opening) != std::string::npos) {
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
}

Status Connection::prepare(const std::string& sql, Statement& out) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return failure(rc, "prepare");
  }
  out = Statement(stmt);
  return Status::ok();
}

Status Connection::cached(const std::string& sql, Statement*& out) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    Statement stmt;
    HOST_RETURN_IF_ERROR(prepare(sql, stmt));
    it = cache_.emplace(sql, std::move(stmt)).first;
  }
  it->second.reset();
  out = &it->second;
  return Status::ok();
}

Status Connection::failure(int rc, std::string_view context) const {
  return fault(rc, context, sqlite3_errmsg(db_));
}

WriteTransaction::~WriteTransaction() {
  if (!open_) return;
  if (savepoint_) {
    (void)conn_.run("ROLLBACK TO one_write");
    (void)conn_.run("RELEASE one_write");
  } else {
    (void)conn_.run("ROLLBACK");
  }
}

Status WriteTransaction::begin() {
  savepoint_ = sqlite3_get_autocommit(conn_.db()) == 0;
  HOST_RETURN_IF_ERROR(conn_.run(savepoint_ ? "SAVEPOINT one_write" : "BEGIN IMMEDIATE"));
  open_ = true;
  return Status::ok();
}

Status WriteTransaction::commit() {
  HOST_RETURN_IF_ERROR(conn_.run(savepoint_ ? "RELEASE one_write" : "COMMIT"));
  open_ = false;
  return Status::ok();
}

std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

}  // namespace host::sqlite
