// The embedded store's writes of records, each one statement (in a transaction of its own
// when something must run before its commit), the deletes and inserts a transaction puts off
// and makes many to a statement, and the record locks and table uses, kept in the lock files
// beside the database.

#include <algorithm>

#include "host/sqlite/sqlite_table_store.h"
#include "host/sqlite/store_sql.h"
#include "host/store_messages.h"
#include "host/text.h"

namespace host::sqlite {

namespace {

// A delete of one record is a statement of its own, whose running costs more than the
// record's removal; a transaction's deletes of a table go together instead, 64 to a statement.
constexpr std::size_t kDeletesPerStatement = 64;

// Enough to be made in a few statements, few enough to keep little aside.
constexpr std::size_t kDeletesPutOff = 8 * kDeletesPerStatement;

// The same for inserts: up to 64 records to a statement, within SQLite's bound on the values
// one statement binds.
constexpr std::size_t kInsertsPerStatement = 64;
constexpr std::size_t kInsertsPutOff = 8 * kInsertsPerStatement;
// The most records an insert statement holds that is made for their exact count: an entry of
// an invoice's history, a short invoice's copies.
constexpr std::size_t kExactRows = 16;

std::size_t largestPowerOfTwoUpTo(std::size_t n) {
  std::size_t p = 1;
  while (p * 2 <= n) p *= 2;
  return p;
}

}  // namespace

StatusOr<RowId> SqliteTableStore::insert(const TableSchema& schema,
                                         const std::vector<Value>& values,
                                         const std::function<Status(RowId)>& beforeCommit) {
  HOST_RETURN_IF_ERROR(requireSameFile());
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  if (!beforeCommit && exclusiveTransaction() != 0 && values.size() == schema.fields.size()) {
    RowId newId = 0;
    HOST_RETURN_IF_ERROR(putOffInsert(schema, values, newId));
    return newId;
  }
  HOST_RETURN_IF_ERROR(settle());
  // SQLite gives this record an id past the ones counted: count them afresh.
  nextIds_.erase(toUpperAscii(schema.name));
  const std::string& sql = recordSql(schema).insert;
  UnflushedWrite unflushed(*this, schema.name);
  // One statement is atomic alone; what runs before the commit needs it undone on failure.
  std::optional<WriteTransaction> txn;
  if (beforeCommit) HOST_RETURN_IF_ERROR(txn.emplace(*conn_).begin());
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
  for (std::size_t i = 0; i < values.size(); ++i)
    stmt->bindKept(static_cast<int>(i) + 1, values[i]);
  const int rc = stmt->step();
  stmt->reset();
  if (rc != SQLITE_DONE) {
    Status s = conn_->failure(rc, "Cannot post to " + schema.name);
    return s.code() == kDuplicateKey ? keyViolation(schema, values) : s;
  }
  const RowId id = sqlite3_last_insert_rowid(conn_->db());
  if (beforeCommit) {
    HOST_RETURN_IF_ERROR(beforeCommit(id));
    HOST_RETURN_IF_ERROR(txn->commit());
  }
  noteWrite(schema.name);
  return id;
}

Status SqliteTableStore::update(const TableSchema& schema, RowId id,
                                const std::vector<Value>& values) {
  HOST_RETURN_IF_ERROR(requireSameFile());
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  HOST_RETURN_IF_ERROR(settle());
  const std::string& sql = recordSql(schema).update;
  UnflushedWrite unflushed(*this, schema.name);
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
  for (std::size_t i = 0; i < values.size(); ++i)
    stmt->bindKept(static_cast<int>(i) + 1, values[i]);
  stmt->bindInt(static_cast<int>(values.size()) + 1, id);
  const int rc = stmt->step();
  stmt->reset();
  if (rc != SQLITE_DONE) {
    Status s = conn_->failure(rc, "Cannot post to " + schema.name);
    return s.code() == kDuplicateKey ? keyViolation(schema, values) : s;
  }
  if (sqlite3_changes(conn_->db()) == 0) {
    return Status::error(kRecordNotFound,
                         "The record of " + schema.name + " was deleted by another user");
  }
  noteWrite(schema.name);
  return Status::ok();
}

Status SqliteTableStore::remove(const TableSchema& schema, RowId id) {
  HOST_RETURN_IF_ERROR(requireSameFile());
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  HOST_RETURN_IF_ERROR(settle());
  Statement* stmt = nullptr;
  HOST_RETURN_IF_ERROR(conn_->cached(recordSql(schema).remove, stmt));
  UnflushedWrite unflushed(*this, schema.name);
  stmt->bindInt(1, id);
  const int rc = stmt->step();
  stmt->reset();
  if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot delete from " + schema.name);
  if (sqlite3_changes(conn_->db()) == 0) {
    return Status::error(kRecordNotFound,
                         "The record of " + schema.name + " was deleted by another user");
  }
  noteWrite(schema.name);
  return Status::ok();
}

Status SqliteTableStore::removeKnown(const TableSchema& schema, RowId id) {
  if (!nesting_.active() || nesting_.undone()) return remove(schema, id);
  HOST_RETURN_IF_ERROR(requireSameFile());
  if (!pendingInserts_.empty() || (!pendingDeletes_.empty() && pendingTable_ != schema.name))
    HOST_RETURN_IF_ERROR(settle());
  if (pendingDeletes_.empty()) pendingTable_ = schema.name;
  pendingDeletes_.push_back(id);
  noteWrite(schema.name);
  if (pendingDeletes_.size() >= kDeletesPutOff) return settle();
  return Status::ok();
}

Status SqliteTableStore::putOffInsert(const TableSchema& schema, const std::vector<Value>& values,
                                      RowId& newId) {
  if (!pendingDeletes_.empty() ||
      (!pendingInserts_.empty() && !equalsIgnoreCase(pendingInsertSchema_.name, schema.name)))
    HOST_RETURN_IF_ERROR(settle());
  if (pendingInserts_.empty()) pendingInsertSchema_ = schema;
  RowId id = 0;
  HOST_RETURN_IF_ERROR(drawId(schema, id));
  pendingInserts_.push_back({id, values});
  noteWrite(schema.name);
  newId = id;
  if (pendingInserts_.size() >= kInsertsPutOff) return settle();
  return Status::ok();
}

Status SqliteTableStore::countIdsInThisTransaction() {
  if (nextIdsTransaction_ == transactionSerial_) return Status::ok();
  // Read under the write lock: no other connection commits until this transaction ends, and
  // this connection's own commits leave the version as it was. Its writes outside a
  // transaction, and its tables made or deleted, forget the counts they change.
  std::uint64_t version = 0;
  const Status s = readDataVersion(version);
  if (!s || nextIdsCommitted_ != nextIdsTransaction_ || nextIdsVersion_ != version)
    nextIds_.clear();
  nextIdsVersion_ = s ? std::optional<std::uint64_t>(version) : std::nullopt;
  nextIdsTransaction_ = transactionSerial_;
  return s;
}

Status SqliteTableStore::drawId(const TableSchema& schema, RowId& out) {
  HOST_RETURN_IF_ERROR(countIdsInThisTransaction());
  const std::string key = toUpperAscii(schema.name);
  auto it = nextIds_.find(key);
  if (it == nextIds_.end()) {
    Statement* stmt = nullptr;
    HOST_RETURN_IF_ERROR(conn_->cached(recordSql(schema).lastId, stmt));
    stmt->bindText(1, schema.name);
    const int rc = stmt->step();
    const RowId last = rc == SQLITE_ROW ? stmt->columnInt(0) : 0;
    stmt->reset();
    if (rc != SQLITE_ROW) return conn_->failure(rc, "Cannot post to " + schema.name);
    it = nextIds_.emplace(key, last + 1).first;
  }
  out = it->second++;
  return Status::ok();
}

Status SqliteTableStore::settle() {
  if (pendingDeletes_.empty() && pendingInserts_.empty()) return Status::ok();
  Status s = pendingDeletes_.empty() ? settleInserts() : settleNow();
  pendingDeletes_.clear();
  pendingInserts_.clear();
  if (!s) undoTransaction();
  return s;
}

const std::string& SqliteTableStore::insertManySql(const RecordSql& sql, std::size_t rows) {
  std::string& text = sql.insertMany[rows];
  if (!text.empty()) return text;
  text = sql.insertManyHead;
  for (std::size_t i = 0; i < rows; ++i) text += (i ? "," : "") + sql.insertManyRow;
  return text;
}

Status SqliteTableStore::settleInserts() {
  const TableSchema& schema = pendingInsertSchema_;
  const RecordSql& sql = recordSql(schema);
  const std::size_t perRow = schema.fields.size() + 1;
  const auto bound =
      static_cast<std::size_t>(sqlite3_limit(conn_->db(), SQLITE_LIMIT_VARIABLE_NUMBER, -1));
  const std::size_t most = largestPowerOfTwoUpTo(
      std::max<std::size_t>(1, std::min(kInsertsPerStatement, bound / perRow)));
  for (std::size_t first = 0; first < pendingInserts_.size();) {
    // Few statements: each one's start and end (with its table's id counter, written at
    // every statement's end) cost more than a record. Up to kExactRows records left go in one
    // statement of their own count, more in statements of 64, 32 or 16, so that a table has
    // no more than kExactRows + 2 shapes of them, each prepared once and kept.
    const std::size_t left = pendingInserts_.size() - first;
    const std::size_t n =
        left <= std::min(most, kExactRows) ? left : largestPowerOfTwoUpTo(std::min(most, left));
    Statement* stmt = nullptr;
    HOST_RETURN_IF_ERROR(conn_->cached(insertManySql(sql, n), stmt));
    // A statement comes from the cache with every parameter NULL: blank fields stay so.
    int param = 1;
    for (std::size_t r = first; r < first + n; ++r) {
      stmt->bindInt(param++, pendingInserts_[r].id);
      for (const Value& v : pendingInserts_[r].values) {
        if (!v.isBlank()) stmt->bindKept(param, v);
        ++param;
      }
    }
    const int rc = stmt->step();
    stmt->reset();
    if (rc != SQLITE_DONE) {
      Status s = conn_->failure(rc, "Cannot post to " + schema.name);
      if (s.code() != kDuplicateKey) return s;
      // The statement alone was undone: its records one at a time name the key taken.
      Statement* one = nullptr;
      HOST_RETURN_IF_ERROR(conn_->cached(insertManySql(sql, 1), one));
      for (std::size_t r = first; r < first + n; ++r) {
        one->bindInt(1, pendingInserts_[r].id);
        for (std::size_t i = 0; i < pendingInserts_[r].values.size(); ++i)
          one->bindKept(static_cast<int>(i) + 2, pendingInserts_[r].values[i]);
        const int oneRc = one->step();
        one->reset();
        if (oneRc != SQLITE_DONE) return keyViolation(schema, pendingInserts_[r].values);
      }
      return s;
    }
    first += n;
  }
  return Status::ok();
}

Status SqliteTableStore::settleNow() {
  HOST_ASSIGN_OR_RETURN(const std::optional<TableSchema> schema, findTable(pendingTable_));
  if (!schema)
    return Status::error(kNoSuchTable, "Table " + pendingTable_ + " was deleted meanwhile");
  const std::string& sql = recordSql(*schema).removeMany;
  for (std::size_t first = 0; first < pendingDeletes_.size(); first += kDeletesPerStatement) {
    const std::size_t n = std::min(kDeletesPerStatement, pendingDeletes_.size() - first);
    Statement* stmt = nullptr;
    HOST_RETURN_IF_ERROR(conn_->cached(sql, stmt));
    // The placeholders left unbound are NULL, which no id equals.
    for (std::size_t i = 0; i < n; ++i)
      stmt->bindInt(static_cast<int>(i) + 1, pendingDeletes_[first + i]);
    const int rc = stmt->step();
    stmt->reset();
    if (rc != SQLITE_DONE) return conn_->failure(rc, "Cannot delete from " + schema->name);
    if (static_cast<std::size_t>(sqlite3_changes(conn_->db())) != n) {
      return Status::error(kRecordNotFound,
                           "A record of " + schema->name + " was deleted by another user");
    }
  }
  return Status::ok();
}

void SqliteTableStore::undoTransaction() {
  pendingDeletes_.clear();
  pendingInserts_.clear();
  nextIds_.clear();
  // Also from the outermost commit, whose pair has ended already.
  if (sqlite3_get_autocommit(conn_->db()) == 0) (void)conn_->run("ROLLBACK");
  nesting_.undoneByStore();
  fileCheckedForTransaction_ = false;
  noteUndoing();
  conn_->clearCache();
  definitions_.clear();
}

const SqliteTableStore::RecordSql& SqliteTableStore::recordSql(const TableSchema& schema) {
  auto it = recordSql_.find(schema.name);
  const bool same =
      it != recordSql_.end() && it->second.fields.size() == schema.fields.size() &&
      std::equal(schema.fields.begin(), schema.fields.end(), it->second.fields.begin(),
                 [](const FieldDef& f, const std::string& name) { return f.name == name; });
  if (same) return it->second;
  RecordSql sql;
  const std::string table = quoteIdentifier(schema.name);
  std::string params, sets;
  sql.insert = "INSERT INTO " + table + "(";
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    sql.fields.push_back(schema.fields[i].name);
    sql.insert += (i ? "," : "") + column(schema, static_cast<int>(i));
    params += i ? ",?" : "?";
    sets += (i ? "," : "") + column(schema, static_cast<int>(i)) + "=?";
  }
  sql.insert += ") VALUES(" + params + ")";
  sql.update = "UPDATE " + table + " SET " + sets + " WHERE " + kIdColumn + "=?";
  sql.remove = "DELETE FROM " + table + " WHERE " + kIdColumn + "=?";
  sql.fetch = "SELECT " + selectList(schema) + " FROM " + table + " WHERE " + kIdColumn + " = ?";
  sql.removeMany = "DELETE FROM " + table + " WHERE " + kIdColumn + " IN (";
  for (std::size_t i = 0; i < kDeletesPerStatement; ++i) sql.removeMany += i ? ",?" : "?";
  sql.removeMany += ")";
  sql.lastId = std::string("SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = ? ") +
               "COLLATE NOCASE), 0), coalesce((SELECT max(" + kIdColumn + ") FROM " + table +
               "), 0))";
  sql.insertManyHead = "INSERT INTO " + table + "(" + kIdColumn;
  sql.insertManyRow = "(?";
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    sql.insertManyHead += "," + column(schema, static_cast<int>(i));
    sql.insertManyRow += ",?";
  }
  sql.insertManyHead += ") VALUES";
  sql.insertManyRow += ")";
  return recordSql_.insert_or_assign(schema.name, std::move(sql)).first->second;
}

Status SqliteTableStore::lockFileFor(std::string_view table, LockFile*& out) {
  const std::string key = toUpperAscii(table);
  auto it = lockFiles_.find(key);
  if (it == lockFiles_.end()) {
    std::unique_ptr<LockFile> file;
    HOST_RETURN_IF_ERROR(LockFile::open(lockFilePath(directory_, key), opened_, file));
    it = lockFiles_.emplace(key, std::move(file)).first;
  }
  out = it->second.get();
  return Status::ok();
}

// Locks are taken to change a record or a table, which a read-only store cannot do anyway;
// saying so here is clearer than the lock file's refusal.
Status SqliteTableStore::refuseIfReadOnly(std::string_view table) const {
  return conn_->readOnly() ? conn_->refuseChange(std::string(table) + " cannot be changed")
                           : Status::ok();
}

// Byte 0 of a lock file marks the table in use; record n locks byte n (ids start at 1).
Status SqliteTableStore::lockRecord(std::string_view table, RowId id) {
  HOST_RETURN_IF_ERROR(refuseIfReadOnly(table));
  LockFile* file = nullptr;
  HOST_RETURN_IF_ERROR(lockFileFor(table, file));
  HOST_RETURN_IF_ERROR(file->requireSameFile());
  return file->tryLock(static_cast<off_t>(id), LockFile::Mode::kExclusive);
}

void SqliteTableStore::unlockRecord(std::string_view table, RowId id) {
  LockFile* file = nullptr;
  if (lockFileFor(table, file)) file->unlock(static_cast<off_t>(id));
}

StatusOr<bool> SqliteTableStore::probeRecordLock(std::string_view table, RowId id) {
  LockFile* file = nullptr;
  HOST_RETURN_IF_ERROR(lockFileFor(table, file));
  bool heldByOther = false;
  // Inside a transaction the files were checked at its begin.
  if (!nesting_.active()) {
    HOST_RETURN_IF_ERROR(file->requireSameFile());
    HOST_RETURN_IF_ERROR(file->heldByOther(static_cast<off_t>(id), heldByOther));
    return heldByOther;
  }
  // A loop over a view's records probes them one after another, mostly at ids close
  // together: the ids after this one are probed with it. Whoever locks one of them meanwhile
  // finds it, once he can write, as this transaction left it, as he would had he locked it
  // just after a probe of its own.
  const std::uint64_t transaction = exclusiveTransaction();
  if (probedFree_.covers(table, id, transaction)) return false;
  HOST_RETURN_IF_ERROR(
      file->heldByOther(static_cast<off_t>(id), heldByOther, ProbedFreeIds::kSpan));
  if (!heldByOther) {
    probedFree_.note(table, id, id + ProbedFreeIds::kSpan, transaction);
    return false;
  }
  HOST_RETURN_IF_ERROR(file->heldByOther(static_cast<off_t>(id), heldByOther));
  return heldByOther;
}

Status SqliteTableStore::beginTableUse(std::string_view table) {
  LockFile* file = nullptr;
  Status s = lockFileFor(table, file);
  // A read-only directory may lack a table's lock file; reading needs no mark, and whoever
  // deletes the table must be able to write the directory and will make the file.
  if (!s && conn_->readOnly()) return Status::ok();
  HOST_RETURN_IF_ERROR(s);
  HOST_RETURN_IF_ERROR(file->requireSameFile());
  return file->tryLock(0, LockFile::Mode::kShared);
}

void SqliteTableStore::endTableUse(std::string_view table) {
  LockFile* file = nullptr;
  if (lockFileFor(table, file)) file->unlock(0);
}

Status SqliteTableStore::claimTableExclusive(std::string_view table) {
  HOST_RETURN_IF_ERROR(refuseIfReadOnly(table));
  LockFile* file = nullptr;
  HOST_RETURN_IF_ERROR(lockFileFor(table, file));
  HOST_RETURN_IF_ERROR(file->requireSameFile());
  Status s = file->tryLock(0, LockFile::Mode::kExclusive);
  if (s.code() == kRecordLocked) {
    return Status::error(kTableInUse, "Table " + std::string(table) + " is in use by another user");
  }
  return s;
}

void SqliteTableStore::releaseTableExclusive(std::string_view table) { endTableUse(table); }

}  // namespace host::sqlite
