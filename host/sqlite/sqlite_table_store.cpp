// The embedded store's opening and its tables: the database file opened (and the store made),
// and table definitions created, read and dropped. Its reads, its writes and locks, its checks
// and the SQL functions of those checks are in files of their own beside this one.

#include "host/sqlite/sqlite_table_store.h"

#include <sys/stat.h>

#include "host/sqlite/check_functions.h"
#include "host/sqlite/file_system.h"
#include "host/sqlite/store_sql.h"
#include "host/sqlite/text_functions.h"
#include "host/text.h"

namespace host::sqlite {

namespace {

// Definitions of the tables, and the last record id of tables that were deleted, so that a
// table created again under the same name never reuses a record id (its locks are by id).
constexpr const char* kCreateMeta =
    "CREATE TABLE IF NOT EXISTS _tables(name TEXT PRIMARY KEY COLLATE NOCASE, definition TEXT NOT "
    "NULL);"
    "CREATE TABLE IF NOT EXISTS _retired(name TEXT PRIMARY KEY COLLATE NOCASE, seq INTEGER NOT "
    "NULL);";
// A private store's tables kept for taking back (kept_tables.cpp).
constexpr const char* kCreateKept =
    "CREATE TABLE IF NOT EXISTS _kept(name TEXT PRIMARY KEY COLLATE NOCASE, definition TEXT NOT "
    "NULL);";

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Status SqliteTableStore::open(const std::string& directory, OpenMode mode,
                              std::unique_ptr<SqliteTableStore>& out) {
  const std::string path = directory + "/" + kFileName;
  if (const std::optional<std::string> network = networkFileSystemOf(directory)) {
    return Status::error(
        kStoreFault,
        directory + " is on a network file system (" + *network +
            "): the embedded store serves the users of one computer only. For users on "
            "several computers, keep the tables in a server store (--store "
            "postgresql://server/database)");
  }
  if (mode == OpenMode::kExisting && !fileExists(path)) {
    return Status::error(kNoSuchTable, "No tables are installed in " + directory);
  }
  std::unique_ptr<Connection> conn;
  const bool create = mode != OpenMode::kExisting;
  HOST_RETURN_IF_ERROR(Connection::open(path, directory, create, conn));
  HOST_RETURN_IF_ERROR(registerTextFunctions(conn->db()));
  if (create) {
    Status s =
        conn->exec(std::string(kCreateMeta) + (mode == OpenMode::kPrivate ? kCreateKept : ""));
    if (!s)
      return Status::error(kStoreFault,
                           "Cannot set up the table store in " + directory + ": " + s.message());
  } else {
    Statement stmt;
    Status s = conn->prepare("SELECT count(*) FROM _tables", stmt);
    if (s.code() == kStoreFault && s.message().find("no such table") != std::string::npos)
      return Status::error(kDamagedTable, "The table store in " + directory +
                                              " is damaged or not a table store: " + s.message());
    HOST_RETURN_IF_ERROR(s);
  }
  HOST_RETURN_IF_ERROR(registerCheckFunctions(*conn));
  struct stat opened {};
  if (::stat(path.c_str(), &opened) != 0)
    return Status::error(kStoreFault, "The table store " + path + " vanished as it was opened");
  out.reset(new SqliteTableStore(directory, std::move(conn), opened));
  out->keepsDropped_ = mode == OpenMode::kPrivate;
  return Status::ok();
}

Status SqliteTableStore::requireSameFile() const {
  if (nesting_.active() && fileCheckedForTransaction_) return Status::ok();
  return checkSameFile();
}

Status SqliteTableStore::checkSameFile() const {
  const std::string path = directory_ + "/" + kFileName;
  struct stat now {};
  if (::stat(path.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) {
    // A lock held in a file that is no longer the table's excludes nobody: a write trusting it
    // could overwrite another clerk's.
    for (const auto& [table, file] : lockFiles_) HOST_RETURN_IF_ERROR(file->requireSameFile());
    return Status::ok();
  }
  return Status::error(kStoreFault, "The table store " + path +
                                        " is no longer the file this form opened (it was deleted "
                                        "or replaced): changes are refused; close the form and "
                                        "open it again");
}

SqliteTableStore::~SqliteTableStore() = default;

StatusOr<std::vector<std::string>> SqliteTableStore::listTables() {
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("SELECT name FROM _tables ORDER BY name", stmt));
  std::vector<std::string> names;
  int rc;
  while ((rc = stmt->step()) == SQLITE_ROW) names.push_back(stmt->columnText(0));
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot list the tables in " + directory_);
  return names;
}

StatusOr<std::optional<TableSchema>> SqliteTableStore::findTable(std::string_view name) {
  // Definitions change only with the database's schema, whose version every change raises:
  // while it stands, a definition read once is still true.
  std::int64_t schemaVersion = 0;
  HOST_RETURN_IF_ERROR(readSchemaVersion(schemaVersion));
  if (schemaVersion != definitionsVersion_) {
    definitions_.clear();
    definitionsVersion_ = schemaVersion;
  }
  const std::string key = toUpperAscii(name);
  if (auto it = definitions_.find(key); it != definitions_.end())
    return std::optional<TableSchema>(it->second);
  std::optional<TableSchema> out;
  HOST_RETURN_IF_ERROR(readDefinition(name, out));
  if (out) definitions_.emplace(key, *out);
  return out;
}

Status SqliteTableStore::readSchemaVersion(std::int64_t& out) {
  Statement* version = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("PRAGMA schema_version", version));
  if (version->step() != SQLITE_ROW) {
    version->reset();
    return conn_->failure(sqlite3_errcode(conn_->db()), "Cannot read the store's definitions");
  }
  out = version->columnInt(0);
  version->reset();
  return Status::ok();
}

Status SqliteTableStore::readDefinition(std::string_view name, std::optional<TableSchema>& out) {
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("SELECT name, definition FROM _tables WHERE name = ?", stmt));
  stmt->bindText(1, name);
  const int rc = stmt->step();
  if (rc == SQLITE_DONE) return Status::ok();
  if (rc != SQLITE_ROW)
    return conn_->failure(rc, "Cannot read the definition of " + std::string(name));
  const std::string storedName = stmt->columnText(0);
  auto schema = TableSchema::parse(storedName, stmt->columnText(1));
  stmt->reset();
  if (!schema)
    return Status::error(kDamagedTable, "Table " + storedName + " has a damaged definition");
  Statement* info = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("SELECT count(*) FROM pragma_table_info(?)", info));
  info->bindText(1, storedName);
  const bool matches = info->step() == SQLITE_ROW &&
                       info->columnInt(0) == static_cast<std::int64_t>(schema->fields.size()) + 1;
  // A statement left on a row keeps its read transaction open: this connection would go on
  // seeing an old snapshot, and DROP TABLE would fail as locked.
  info->reset();
  if (!matches) {
    return Status::error(kDamagedTable, "Table " + storedName +
                                            " is damaged: its records do not match its definition");
  }
  out = std::move(schema);
  return Status::ok();
}

Status SqliteTableStore::createTable(const TableSchema& schema) {
  HOST_RETURN_IF_ERROR(requireSameFile());
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  HOST_RETURN_IF_ERROR(settle());
  // A table made or deleted under a name counts its ids from what the store records.
  nextIds_.clear();
  const std::string table = quoteIdentifier(schema.name);
  for (const FieldDef& field : schema.fields) {
    if (equalsIgnoreCase(field.name, kIdColumn))
      return Status::error(kBadValue, "Table " + schema.name + " cannot have a field named " +
                                          field.name + ": the record id is called so");
  }
  std::string sql =
      "CREATE TABLE " + table + "(" + kIdColumn + " INTEGER PRIMARY KEY AUTOINCREMENT";
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    const std::string col = column(schema, static_cast<int>(i));
    sql += ", " + col + " " + declaredType(schema.fields[i].type);
    if (const FieldRule* rule = schema.ruleFor(static_cast<int>(i))) {
      if (rule->required) sql += " NOT NULL";
      // Built-in functions only: other programs write the file without this store's own.
      if (rule->digits > 0)
        sql += " CHECK (" + col + " IS NULL OR " + col + " = '' OR (typeof(" + col +
               ") = 'text' AND length(" + col + ") = " + std::to_string(rule->digits) + " AND " +
               col + " NOT GLOB '*[^0-9]*'))";
    }
  }
  sql += ");";
  auto indexSql = [&](const std::string& suffix, const std::vector<int>& fields, bool unique) {
    std::string s = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                    quoteIdentifier(schema.name + "#" + suffix) + " ON " + table + "(";
    for (std::size_t i = 0; i < fields.size(); ++i) s += (i ? "," : "") + column(schema, fields[i]);
    return s + ");";
  };
  if (schema.keyFields > 0) sql += indexSql("key", schema.keyOrder(), true);
  for (const IndexDef& index : schema.indexes) sql += indexSql(index.name, index.fields, false);

  WriteTransaction txn(*conn_);
  HOST_RETURN_IF_ERROR(txn.begin());
  HOST_ASSIGN_OR_RETURN(const std::optional<TableSchema> existing, findTable(schema.name));
  if (existing)
    return Status::error(kTableExists,
                         "Table " + existing->name + " already exists in " + directory_);
  // The definitions known are as of findTable above, and under the write lock this table's
  // creation is the only change since: they stay true with it added, so that opening the
  // table (as a first touch opens the copies it made) reads no definition again.
  auto finish = [&](RowId lastId, bool newStatements) -> Status {
    std::int64_t version = 0;
    HOST_RETURN_IF_ERROR(readSchemaVersion(version));
    std::optional<TableSchema> made = TableSchema::parse(schema.name, schema.serialize());
    HOST_RETURN_IF_ERROR(txn.commit());
    if (made) {
      definitionsVersion_ = version;
      definitions_.insert_or_assign(toUpperAscii(schema.name), std::move(*made));
    }
    // Inside a transaction the table's ids are known from here (it is empty), so its inserts
    // put off draw theirs without asking the store again.
    if (nesting_.active()) {
      HOST_RETURN_IF_ERROR(countIdsInThisTransaction());
      nextIds_[toUpperAscii(schema.name)] = lastId + 1;
    }
    noteWrite(schema.name);
    if (newStatements) conn_->forgetStatementsOn(schema.name);
    return Status::ok();
  };
  if (keepsDropped_) {
    bool reused = false;
    RowId keptLastId = 0;
    HOST_RETURN_IF_ERROR(takeBackKept(schema, reused, keptLastId));
    // The table kept is the one the statements held were prepared on.
    if (reused) return finish(keptLastId, false);
  }
  Status s = conn_->exec(sql);
  if (!s)
    return Status::error(kStoreFault, "Cannot create table " + schema.name + ": " + s.message());
  Statement* meta = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("INSERT INTO _tables(name, definition) VALUES(?, ?)", meta));
  meta->bindText(1, schema.name);
  meta->bindText(2, schema.serialize());
  int rc = meta->step();
  meta->reset();
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot record table " + schema.name);
  Statement* seed = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(
      "INSERT INTO sqlite_sequence(name, seq) SELECT ?, seq FROM _retired WHERE name = ? "
      "RETURNING seq",
      seed));
  seed->bindText(1, schema.name);
  seed->bindText(2, schema.name);
  // The last id the name gave before, if it was a table's: the new table's ids follow it.
  RowId lastId = 0;
  rc = seed->step();
  if (rc == SQLITE_ROW) {
    lastId = seed->columnInt(0);
    rc = seed->step();
  }
  seed->reset();
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot record table " + schema.name);
  return finish(lastId, true);
}

Status SqliteTableStore::dropTable(const TableSchema& schema) {
  HOST_RETURN_IF_ERROR(requireSameFile());
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  HOST_RETURN_IF_ERROR(settle());
  // A table made or deleted under a name counts its ids from what the store records.
  nextIds_.clear();
  if (keepsDropped_) return keepDropped(schema);
  WriteTransaction txn(*conn_);
  HOST_RETURN_IF_ERROR(txn.begin());
  // The definitions known, if they are as of now, stay true but for this table's.
  std::int64_t before = 0;
  HOST_RETURN_IF_ERROR(readSchemaVersion(before));
  const bool definitionsCurrent = before == definitionsVersion_;
  Statement* keep = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(
      "INSERT INTO _retired(name, seq) SELECT ?, seq FROM sqlite_sequence WHERE name = ? "
      "ON CONFLICT(name) DO UPDATE SET seq = max(seq, excluded.seq)",
      keep));
  keep->bindText(1, schema.name);
  keep->bindText(2, schema.name);
  int rc = keep->step();
  keep->reset();
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot delete table " + schema.name);
  Status s = conn_->exec("DROP TABLE " + quoteIdentifier(schema.name));
  if (!s)
    return Status::error(kStoreFault, "Cannot delete table " + schema.name + ": " + s.message());
  Statement* meta = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("DELETE FROM _tables WHERE name = ?", meta));
  meta->bindText(1, schema.name);
  rc = meta->step();
  meta->reset();
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot delete table " + schema.name);
  std::int64_t after = 0;
  HOST_RETURN_IF_ERROR(readSchemaVersion(after));
  HOST_RETURN_IF_ERROR(txn.commit());
  if (definitionsCurrent) {
    definitionsVersion_ = after;
    definitions_.erase(toUpperAscii(schema.name));
  }
  noteWrite(schema.name);
  conn_->forgetStatementsOn(schema.name);
  return Status::ok();
}

// data_version moves when another connection commits; this connection's own commits are
// counted here.
Status SqliteTableStore::readDataVersion(std::uint64_t& out) {
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached("PRAGMA data_version", stmt));
  const int rc = stmt->step();
  if (rc != SQLITE_ROW) {
    Status s = conn_->failure(rc, "Cannot read the store's version");
    stmt->reset();
    return s;
  }
  out = static_cast<std::uint64_t>(stmt->columnInt(0));
  stmt->reset();
  return Status::ok();
}

StatusOr<std::uint64_t> SqliteTableStore::changeStamp() {
  std::uint64_t others = 0;
  HOST_RETURN_IF_ERROR(readDataVersion(others));
  return (others << 32) ^ ownWrites_;
}

StatusOr<TableStore::TableChanges> SqliteTableStore::tableChanges(std::string_view table) {
  TableChanges out;
  HOST_RETURN_IF_ERROR(readDataVersion(out.others));
  const auto written = tableWrites_.find(toUpperAscii(table));
  out.own = ownUndoings_ + (written == tableWrites_.end() ? 0 : written->second);
  out.known = true;
  return out;
}

void SqliteTableStore::noteWrite(std::string_view table) {
  ++ownWrites_;
  std::string name = toUpperAscii(table);
  if (auto it = tableWrites_.find(name); it != tableWrites_.end()) {
    ++it->second;
  } else {
    tableWrites_.emplace(std::move(name), 1);
  }
}

void SqliteTableStore::noteUndoing() {
  ++ownWrites_;
  ++ownUndoings_;
}

}  // namespace host::sqlite
