// The server store's transactions over many writes: the server's own, repeatable reads. Other
// connections go on reading the state before the commit; a writer of the same records waits
// for it, and this transaction's write of a record another one changed since its first read
// fails it.

#include <algorithm>

#include "host/postgres/postgres_table_store.h"

namespace host::postgres {

void PostgresTableStore::setTableCommitsDurable(std::string_view table, bool durable) {
  unflushedTables_.set(table, durable);
}

// A transaction's commit is flushed whatever it wrote; so is a write before this
// connection's put-off BEGIN, which goes out with it.
PostgresTableStore::UnflushedWrite::UnflushedWrite(PostgresTableStore& store,
                                                   std::string_view table)
    : conn_(*store.conn_) {
  if (store.nesting_.active() || conn_.inTransaction() || !store.unflushedTables_.contains(table))
    return;
  conn_.setCommitsUnflushed(true);
  active_ = true;
}

PostgresTableStore::UnflushedWrite::~UnflushedWrite() {
  if (active_) conn_.setCommitsUnflushed(false);
}

Status PostgresTableStore::beginTransaction() {
  if (!nesting_.enter()) return Status::ok();
  if (Status s = conn_->checkKnownLost(); !s) {
    nesting_.beginFailed();
    return s;
  }
  ++transactionSerial_;
  drawBatch_ = 0;
  lastIdsTaken_ = idsTaken_;
  idsTaken_ = 0;
  // The BEGIN goes with the transaction's first statement; after a transaction that took ids
  // for its inserts (a clerk's steps come in kinds), so do as many drawn for this one.
  const std::string begin = "BEGIN ISOLATION LEVEL REPEATABLE READ";
  if (lastIdsTaken_ > 0) {
    drawBatch_ = std::min(std::max<std::size_t>(lastIdsTaken_, kFirstDraw), kPutOff);
    // Drawn only where the user may draw: a right taken away since fails this transaction's
    // insert with its own words, not its first statement, whatever that is.
    conn_->beginWithNext(
        begin, {std::string(kDrawIdsSql) + " WHERE has_sequence_privilege('\"_row_ids\"', 'USAGE')",
                {std::to_string(drawBatch_)}});
  } else {
    conn_->beginWithNext(begin);
  }
  return Status::ok();
}

Status PostgresTableStore::commitTransaction() {
  return nesting_.commit([this] {
    // COMMIT of a transaction a failed statement aborted rolls it back and says so only by
    // its tag: that is reported as the failure it is, never as a commit.
    HOST_RETURN_IF_ERROR(settle());
    // A transaction that sent nothing has nothing to write.
    if (conn_->dropUnsentBegin()) {
      drawnIds_.clear();
      unlockHanded();
      return Status::ok();
    }
    const bool aborted = conn_->inTransaction() && conn_->transactionFailed();
    std::vector<std::pair<RowId, std::string>> handed;
    handed.swap(unlockWithCommit_);
    Status s = aborted || handed.empty() ? conn_->execScript("COMMIT", "Cannot commit")
                                         : commitHandingOver(handed);
    if (s && aborted) s = TransactionNesting::undoneStatus();
    endDeletes(s.isOk());
    if (!s) forgetUndone();
    if (!conn_->inTransaction()) releaseAfterRollback();
    drawnIds_.clear();
    // Those the exchange did not hand over are still this connection's.
    for (const auto& [id, table] : handed) unlockRecord(table, id);
    return s;
  });
}

bool PostgresTableStore::unlockWithCommit(std::string_view table, RowId id) {
  if (!nesting_.outermost() || nesting_.undone() || conn_->lost() || conn_->transactionFailed() ||
      !heldRecords_.count(id))
    return false;
  unlockWithCommit_.emplace_back(id, std::string(table));
  return true;
}

void PostgresTableStore::unlockHanded() {
  std::vector<std::pair<RowId, std::string>> handed;
  handed.swap(unlockWithCommit_);
  for (const auto& [id, table] : handed) unlockRecord(table, id);
}

void PostgresTableStore::forgetUndone() {
  ++changes_;
  cache_.clear();
  // A definition read inside the undone transaction may be one of its own making.
  definitions_.forget();
}

void PostgresTableStore::rollbackTransaction() {
  if (!nesting_.leaveRollingBack()) return;
  pendingDeletes_.clear();
  pendingInserts_.clear();
  drawnIds_.clear();
  endDeletes(false);
  forgetUndone();
  // A rollback fails only with the connection, and the server then rolls back by itself.
  if (!conn_->dropUnsentBegin() && !conn_->lost() && conn_->inTransaction())
    (void)conn_->execScript("ROLLBACK", "Cannot roll back");
  releaseAfterRollback();
  unlockHanded();
}

}  // namespace host::postgres
