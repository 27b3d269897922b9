/*
 * Puts planned failures in front of a real store. Each override first passes its kind of call to
 * next(), which counts it in that kind's entry of plans_ and decides its fate; a failed Status
 * goes straight back to the caller, otherwise the call goes on to the TableStoreWrapper base with
 * the same arguments. A test arms a kind with failNth() before the calls it wants to hit, as
 * counting restarts there. Kinds are counted apart, so a plan for one does not shift another.
 */
#include "tests/support/faulty_table_store.h"

namespace testsupport {

// Overwrites the whole plan, its call count included: after three reads, failNth(StoreOp::kRead,
// 1) makes the fourth read fail. An `n` of 0 disarms the kind but still resets its count.
void FaultyTableStore::failNth(StoreOp op, int n, int code, Repeat repeat) {
  plans_[index(op)] = Plan{0, n, code, repeat};
}

// With failAt 2, calls 1, 2, 3 give ok, failure, ok under kOnce, and ok, failure, failure under
// kFromThenOn.
Status FaultyTableStore::next(StoreOp op) {
  Plan& plan = plans_[index(op)];
  // Counted before the comparison because failAt is 1-based; this also makes failed calls part of
  // calls().
  ++plan.calls;
  // The test for failAt > 0 keeps an unarmed plan quiet: without it, kFromThenOn with failAt 0
  // would fail every call, since the count is already 1 here.
  const bool fails =
      plan.failAt > 0 && (plan.calls == plan.failAt ||
                          (plan.repeat == Repeat::kFromThenOn && plan.calls > plan.failAt));
  return fails ? Status::error(plan.code, kInjected) : Status::ok();
}

Status FaultyTableStore::commitTransaction() {
  if (Status s = next(StoreOp::kCommitTransaction); !s) {
    // The real store never sees the commit, so it has to be told to roll back; returning at once
    // would leave its transaction open.
    TableStoreWrapper::rollbackTransaction();
    return s;
  }
  return TableStoreWrapper::commitTransaction();
}

// The base is called by its qualified name, here and in the overrides below; an unqualified call
// would dispatch back to this override and never end.
host::StatusOr<std::vector<std::string>> FaultyTableStore::listTables() {
  HOST_RETURN_IF_ERROR(next(StoreOp::kListTables));
  return TableStoreWrapper::listTables();
}
// An injected failure comes back as an error, not as the empty optional, so the caller can tell it
// from a table that was not found.
host::StatusOr<std::optional<TableSchema>> FaultyTableStore::findTable(std::string_view name) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kFindTable));
  return TableStoreWrapper::findTable(name);
}
Status FaultyTableStore::createTable(const TableSchema& schema) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kCreateTable));
  return TableStoreWrapper::createTable(schema);
}
Status FaultyTableStore::dropTable(const TableSchema& schema) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kDropTable));
  return TableStoreWrapper::dropTable(schema);
}
// When the failure is injected, `out` is left as the caller passed it.
Status FaultyTableStore::read(const TableSchema& schema, const ViewSpec& view, Seek seek,
                              const StoredRow* from, std::size_t limit,
                              std::vector<StoredRow>& out) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kRead));
  return TableStoreWrapper::read(schema, view, seek, from, limit, out);
}
// Shares its count with read(): with a plan for the second kRead, one read() followed by one
// readOrderFields() fails the latter.
host::StatusOr<bool> FaultyTableStore::readOrderFields(const TableSchema& schema,
                                                       const ViewSpec& view, Seek seek,
                                                       const StoredRow* from, std::size_t limit,
                                                       std::vector<StoredRow>& out) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kRead));
  return TableStoreWrapper::readOrderFields(schema, view, seek, from, limit, out);
}
host::StatusOr<std::optional<StoredRow>> FaultyTableStore::fetch(const TableSchema& schema,
                                                                 RowId id) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kFetch));
  return TableStoreWrapper::fetch(schema, id);
}
host::StatusOr<std::optional<RowId>> FaultyTableStore::doFindFirst(const TableSchema& schema,
                                                                   const ViewSpec& view, int field,
                                                                   const Value& wanted,
                                                                   FieldMatch kind) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kFindFirst));
  return TableStoreWrapper::doFindFirst(schema, view, field, wanted, kind);
}
host::StatusOr<std::int64_t> FaultyTableStore::count(const TableSchema& schema,
                                                     const ViewSpec& view) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kCount));
  return TableStoreWrapper::count(schema, view);
}
// An injected failure comes before any row is stored, and `beforeCommit` is not run.
host::StatusOr<RowId> FaultyTableStore::insert(const TableSchema& schema,
                                               const std::vector<Value>& values,
                                               const std::function<Status(RowId)>& beforeCommit) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kInsert));
  return TableStoreWrapper::insert(schema, values, beforeCommit);
}
Status FaultyTableStore::update(const TableSchema& schema, RowId id,
                                const std::vector<Value>& values) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kUpdate));
  return TableStoreWrapper::update(schema, id, values);
}
Status FaultyTableStore::remove(const TableSchema& schema, RowId id) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kRemove));
  return TableStoreWrapper::remove(schema, id);
}
// An injected refusal takes no lock in the real store, so there is nothing to release after it.
Status FaultyTableStore::lockRecord(std::string_view table, RowId id) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kLockRecord));
  return TableStoreWrapper::lockRecord(table, id);
}
// Has a count of its own, so failing lockRecord() leaves probes working, and the other way round.
host::StatusOr<bool> FaultyTableStore::probeRecordLock(std::string_view table, RowId id) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kProbeRecordLock));
  return TableStoreWrapper::probeRecordLock(table, id);
}
Status FaultyTableStore::beginTableUse(std::string_view table) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kBeginTableUse));
  return TableStoreWrapper::beginTableUse(table);
}
Status FaultyTableStore::claimTableExclusive(std::string_view table) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kClaimTableExclusive));
  return TableStoreWrapper::claimTableExclusive(table);
}
host::StatusOr<std::uint64_t> FaultyTableStore::changeStamp() {
  HOST_RETURN_IF_ERROR(next(StoreOp::kChangeStamp));
  return TableStoreWrapper::changeStamp();
}
Status FaultyTableStore::checkIntegrity(std::vector<std::string>& problems) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kCheckIntegrity));
  return TableStoreWrapper::checkIntegrity(problems);
}

// Draws on the same count as checkIntegrity(). On an injected failure neither `meanwhile` nor
// `progress` is called, and `problems` gets no entry.
Status FaultyTableStore::checkIntegrityAlongside(std::vector<std::string>& problems,
                                                 const std::function<Status()>& meanwhile,
                                                 const CheckProgress& progress) {
  HOST_RETURN_IF_ERROR(next(StoreOp::kCheckIntegrity));
  return TableStoreWrapper::checkIntegrityAlongside(problems, meanwhile, progress);
}

}  // namespace testsupport
