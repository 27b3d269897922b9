// The server store's transactions over many writes: the server's own, repeatable reads. Other
// connections go on reading the state before the commit; a writer of the same records waits
// for it, and this transaction's write of a record another one changed since its first read
// fails it.

#include "host/postgres/pg_read_query.h"
#include "host/postgres/postgres_table_store.h"

namespace host::postgres {

Status PostgresTableStore::beginTransaction() {
  if (!nesting_.enter()) return Status::ok();
  if (Status s =
          conn_->execScript("BEGIN ISOLATION LEVEL REPEATABLE READ", "Cannot begin a transaction");
      !s) {
    nesting_.beginFailed();
    return s;
  }
  ++transactionSerial_;
  return Status::ok();
}

Status PostgresTableStore::commitTransaction() {
  return nesting_.commit([this] {
    // COMMIT of a transaction a failed statement aborted rolls it back and says so only by
    // its tag: that is reported as the failure it is, never as a commit.
    HOST_RETURN_IF_ERROR(settle());
    const bool aborted = conn_->inTransaction() && conn_->transactionFailed();
    Status s = conn_->execScript("COMMIT", "Cannot commit");
    if (s && aborted) s = TransactionNesting::undoneStatus();
    if (!s) forgetUndone();
    if (!conn_->inTransaction()) releaseAfterRollback();
    return s;
  });
}

void PostgresTableStore::forgetUndone() { ++changes_; }

void PostgresTableStore::rollbackTransaction() {
  if (!nesting_.leaveRollingBack()) return;
  pendingDeletes_.clear();
  forgetUndone();
  // A rollback fails only with the connection, and the server then rolls back by itself.
  if (!conn_->lost() && conn_->inTransaction())
    (void)conn_->execScript("ROLLBACK", "Cannot roll back");
  releaseAfterRollback();
}

Status PostgresTableStore::removeKnown(const TableSchema& schema, RowId id) {
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  if (exclusiveTransaction() == 0) return remove(schema, id);
  // A bound on what one statement carries.
  constexpr std::size_t kDeletesPutOff = 4096;
  if (!pendingDeletes_.empty() && pendingTable_ != schema.name) HOST_RETURN_IF_ERROR(settle());
  pendingTable_ = schema.name;
  pendingDeletes_.push_back(id);
  ++changes_;
  if (pendingDeletes_.size() >= kDeletesPutOff) return settle();
  return Status::ok();
}

Status PostgresTableStore::settle() {
  if (pendingDeletes_.empty()) return Status::ok();
  std::vector<RowId> ids;
  ids.swap(pendingDeletes_);
  std::string table, array = "{";
  for (std::size_t i = 0; i < ids.size(); ++i) array += (i ? "," : "") + std::to_string(ids[i]);
  array += "}";
  Status s = quoteIdentifier(pendingTable_, table);
  Result r;
  if (s)
    s = conn_->exec("DELETE FROM " + table + " WHERE " + kIdColumn + " = ANY($1::bigint[])",
                    {array}, "Cannot delete from " + pendingTable_, &r);
  // Each was read in this transaction: one gone since was deleted by another user first.
  if (s && std::to_string(ids.size()) != PQcmdTuples(r.get()))
    s = Status::error(kRecordNotFound,
                      "A record of " + pendingTable_ + " was deleted by another user");
  if (!s) undoTransaction();
  return s;
}

void PostgresTableStore::undoTransaction() {
  pendingDeletes_.clear();
  // Also from the outermost commit, whose pair has ended already.
  if (!conn_->lost() && conn_->inTransaction())
    (void)conn_->execScript("ROLLBACK", "Cannot roll back");
  nesting_.undoneByStore();
  forgetUndone();
  releaseAfterRollback();
}

}  // namespace host::postgres
