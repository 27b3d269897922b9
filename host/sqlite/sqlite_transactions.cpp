// The embedded store's transactions over many writes: BEGIN IMMEDIATE takes the database's
// write lock at once, so other connections' writes wait (up to the busy timeout) until the
// commit, while their reads go on and see the state before it.

#include "host/sqlite/sqlite_table_store.h"
#include "host/text.h"

namespace host::sqlite {

Status SqliteTableStore::setCommitsDurable(bool durable) {
  // NORMAL in WAL mode keeps the file sound through a power loss and a commit through the
  // program's end, with no flush per commit; FULL flushes the log at every commit.
  HOST_RETURN_IF_ERROR(
      conn_->exec(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL"));
  commitsDurable_ = durable;
  return Status::ok();
}

void SqliteTableStore::setTableCommitsDurable(std::string_view table, bool durable) {
  unflushedTables_.set(table, durable);
}

// The log's frames are written in order, so the next flushed commit carries an unflushed one
// to the disk with it; a power loss before then loses that write alone.
SqliteTableStore::UnflushedWrite::UnflushedWrite(SqliteTableStore& store, std::string_view table)
    : store_(store) {
  if (!store.commitsDurable_ || store.nesting_.active() || !store.unflushedTables_.contains(table))
    return;
  // Should the setting fail, the write is flushed as any other.
  active_ = store.conn_->run("PRAGMA synchronous=NORMAL").isOk();
}

SqliteTableStore::UnflushedWrite::~UnflushedWrite() {
  if (active_) (void)store_.conn_->run("PRAGMA synchronous=FULL");
}

Status SqliteTableStore::beginTransaction() {
  if (!nesting_.enter()) return Status::ok();
  Status s = checkSameFile();
  if (s) s = conn_->run("BEGIN IMMEDIATE");
  if (!s) {
    nesting_.beginFailed();
    return s;
  }
  fileCheckedForTransaction_ = true;
  ++transactionSerial_;
  return Status::ok();
}

Status SqliteTableStore::commitTransaction() {
  return nesting_.commit([this] {
    Status s = settle();
    fileCheckedForTransaction_ = false;
    // A delete put off that failed has undone the transaction already.
    if (!s) return s;
    s = conn_->run("COMMIT");
    if (s) {
      if (nextIdsTransaction_ == transactionSerial_) nextIdsCommitted_ = transactionSerial_;
    } else {
      // A commit that fails (a full disk) may leave the transaction open: it is undone whole.
      if (sqlite3_get_autocommit(conn_->db()) == 0) (void)conn_->exec("ROLLBACK");
      nextIds_.clear();
      noteUndoing();
      conn_->clearCache();
      definitions_.clear();
    }
    return s;
  });
}

void SqliteTableStore::rollbackTransaction() {
  pendingDeletes_.clear();
  pendingInserts_.clear();
  nextIds_.clear();
  if (!nesting_.leaveRollingBack()) return;
  fileCheckedForTransaction_ = false;
  if (sqlite3_get_autocommit(conn_->db()) == 0) (void)conn_->run("ROLLBACK");
  // What was read during it may be gone: the display reads again, and statements prepared
  // against tables it created are prepared afresh.
  noteUndoing();
  conn_->clearCache();
  definitions_.clear();
}

}  // namespace host::sqlite
