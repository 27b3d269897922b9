/*
 * Hands each write on to the wrapped store and, at the n-th one made in the planned phase, ends
 * the process with SIGKILL. The calls that change, lock or commit go through the template write(),
 * which asks planned() once and then lets die() strike before the call or after its return. Begin
 * and rollback are not counted as writes. Together with commit they keep the number of open shared
 * transactions, which die() puts in its log line.
 */
#include "tests/faults/kill_switch_store.h"

#include <csignal>

namespace faults {

namespace {

// The step of an edit that a write belongs to, as the reports name them.
std::string stepOf(Phase phase, bool isPrivate, std::string_view table) {
  switch (phase) {
    case Phase::kCommit:
      return "commit";
    case Phase::kRollback:
      return "rollback";
    case Phase::kDelete:
      return "delete";
    case Phase::kIdle:
    case Phase::kNew:
    case Phase::kChange:
      break;
  }
  // Tested before the table names, so a private write counts as prior-state whatever its table: an
  // insert into DETAIL.DB while changing an invoice is "prior-state" in the private store and
  // "post" in the shared one.
  if (isPrivate) return "prior-state";
  if (table == "Entitylk") return "lock";
  if (table == "Sequence") return "key";
  return "post";
}

}  // namespace

bool KillSwitchStore::planned(std::string_view) {
  // Writes outside the planned phase leave before the increment, so they don't use up the count.
  if (kill_.plan.nth == 0 || !kill_.phase || *kill_.phase != kill_.plan.phase) return false;
  // Equality makes this true once only: with nth 3, the third write answers true and a fourth
  // would not.
  return ++kill_.writes == kill_.plan.nth;
}

void KillSwitchStore::die(std::string_view op, std::string_view table, const char* when) {
  // Logged first, since nothing runs after the signal. The phase pointer is set here, because
  // planned() answers true only when it is.
  if (kill_.log)
    kill_.log->line("kill " + stepOf(*kill_.phase, private_, table) + " " + std::string(op) + " " +
                    std::string(table) + " " + when +
                    (kill_.sharedTransactions > 0 ? " in-transaction" : ""));
  std::raise(SIGKILL);
  // SIGKILL cannot be handled, so this loop only keeps the [[noreturn]] promise.
  for (;;) {
  }
}

template <typename Call>
host::Status KillSwitchStore::write(std::string_view op, std::string_view table, Call call) {
  // Asked once and kept, because each call to planned() counts a write.
  const bool here = planned(table);
  if (here && kill_.plan.when == KillPlan::When::kBefore) die(op, table, "before");
  host::Status s = call();
  // The status is not looked at: a write that failed is a place to die too.
  if (here) die(op, table, "after");
  return s;
}

host::Status KillSwitchStore::createTable(const host::TableSchema& schema) {
  return write("create", schema.name, [&] { return TableStoreWrapper::createTable(schema); });
}

host::Status KillSwitchStore::dropTable(const host::TableSchema& schema) {
  return write("drop", schema.name, [&] { return TableStoreWrapper::dropTable(schema); });
}

host::StatusOr<host::RowId> KillSwitchStore::insert(
    const host::TableSchema& schema, const std::vector<host::Value>& values,
    const std::function<host::Status(host::RowId)>& beforeCommit) {
  // write() passes on only a Status, so the new row's id leaves the lambda through this variable.
  host::RowId newId = 0;
  HOST_RETURN_IF_ERROR(write("insert", schema.name, [&] {
    host::StatusOr<host::RowId> inserted = TableStoreWrapper::insert(schema, values, beforeCommit);
    if (inserted) newId = *inserted;
    return std::move(inserted).status();
  }));
  return newId;
}

host::Status KillSwitchStore::update(const host::TableSchema& schema, host::RowId id,
                                     const std::vector<host::Value>& values) {
  return write("update", schema.name,
               [&] { return TableStoreWrapper::update(schema, id, values); });
}

host::Status KillSwitchStore::remove(const host::TableSchema& schema, host::RowId id) {
  return write("remove", schema.name, [&] { return TableStoreWrapper::remove(schema, id); });
}

host::Status KillSwitchStore::lockRecord(std::string_view table, host::RowId id) {
  return write("lock", table, [&] { return TableStoreWrapper::lockRecord(table, id); });
}

host::Status KillSwitchStore::beginTransaction() {
  host::Status s = TableStoreWrapper::beginTransaction();
  if (s && !private_) ++kill_.sharedTransactions;
  return s;
}

host::Status KillSwitchStore::commitTransaction() {
  // Each commit ends its pair, whether it wrote or failed.
  return write("commit", private_ ? "private-transaction" : "shared-transaction", [&] {
    host::Status s = TableStoreWrapper::commitTransaction();
    // Lowered inside the counted call: with one transaction open, a kill before the commit logs
    // "in-transaction" and a kill after it does not.
    if (!private_ && kill_.sharedTransactions > 0) --kill_.sharedTransactions;
    return s;
  });
}

void KillSwitchStore::rollbackTransaction() {
  TableStoreWrapper::rollbackTransaction();
  if (!private_ && kill_.sharedTransactions > 0) --kill_.sharedTransactions;
}

}  // namespace faults
