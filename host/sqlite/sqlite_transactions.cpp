// The embedded store's transactions over many writes: BEGIN IMMEDIATE takes the database's
// write lock at once, so other connections' writes wait (up to the busy timeout) until the
// commit, while their reads go on and see the state before it.

#include "host/sqlite/sqlite_table_store.h"

namespace host::sqlite {

Status SqliteTableStore::setCommitsDurable(bool durable) {
  // NORMAL in WAL mode keeps the file sound through a power loss and a commit through the
  // program's end, with no flush per commit; FULL flushes the log at every commit.
  return conn_->exec(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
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
    fileCheckedForTransaction_ = false;
    Status s = conn_->run("COMMIT");
    if (!s) {
      // A commit that fails (a full disk) may leave the transaction open: it is undone whole.
      if (sqlite3_get_autocommit(conn_->db()) == 0) (void)conn_->exec("ROLLBACK");
      ++ownWrites_;
      conn_->clearCache();
    }
    return s;
  });
}

void SqliteTableStore::rollbackTransaction() {
  if (!nesting_.leaveRollingBack()) return;
  fileCheckedForTransaction_ = false;
  if (sqlite3_get_autocommit(conn_->db()) == 0) (void)conn_->run("ROLLBACK");
  // What was read during it may be gone: the display reads again, and statements prepared
  // against tables it created are prepared afresh.
  ++ownWrites_;
  conn_->clearCache();
}

}  // namespace host::sqlite
