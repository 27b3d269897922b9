#pragma once
// A store that fails chosen calls, for tests of how the host and the logic meet store
// failures: the n-th call of a kind fails (once, or from then on) without reaching the real
// store, which serves every other call.

#include <array>
#include <memory>

#include "host/table_store_wrapper.h"

namespace testsupport {

using host::FieldMatch;
using host::RowId;
using host::Seek;
using host::Status;
using host::StoredRow;
using host::TableSchema;
using host::TableStore;
using host::TableStoreWrapper;
using host::Value;
using host::ViewSpec;

// The kinds of call that can be made to fail; the calls that return nothing cannot.
enum class StoreOp {
  kListTables,
  kFindTable,
  kCreateTable,
  kDropTable,
  kRead,
  kFetch,
  kFindFirst,
  kCount,
  kInsert,
  kUpdate,
  kRemove,
  kLockRecord,
  kProbeRecordLock,
  kBeginTableUse,
  kClaimTableExclusive,
  kChangeStamp,
  kCheckIntegrity,
  kCommitTransaction,
};
inline constexpr std::size_t kStoreOpCount = 18;

class FaultyTableStore final : public TableStoreWrapper {
 public:
  enum class Repeat { kOnce, kFromThenOn };

  explicit FaultyTableStore(std::unique_ptr<TableStore> target)
      : TableStoreWrapper(std::move(target)) {}

  // Makes the n-th call (1-based) of `op`, counted from now, fail with `code`; with
  // kFromThenOn, every later call of `op` fails too. Replaces an earlier plan for `op`.
  void failNth(StoreOp op, int n, int code = host::kStoreFault, Repeat repeat = Repeat::kOnce);
  // Calls of `op` since the last failNth for it (or since construction), failed ones included.
  int calls(StoreOp op) const { return plans_[index(op)].calls; }
  // The message of an injected failure, so that tests can tell it from a real one.
  static constexpr const char* kInjected = "injected store failure";

  host::StatusOr<std::vector<std::string>> listTables() override;
  host::StatusOr<std::optional<TableSchema>> findTable(std::string_view name) override;
  Status createTable(const TableSchema& schema) override;
  Status dropTable(const TableSchema& schema) override;
  Status read(const TableSchema& schema, const ViewSpec& view, Seek seek, const StoredRow* from,
              std::size_t limit, std::vector<StoredRow>& out) override;
  // Counted and failed as kRead: to the logic both are reads of a view.
  host::StatusOr<bool> readOrderFields(const TableSchema& schema, const ViewSpec& view, Seek seek,
                                       const StoredRow* from, std::size_t limit,
                                       std::vector<StoredRow>& out) override;
  host::StatusOr<std::optional<StoredRow>> fetch(const TableSchema& schema, RowId id) override;
  host::StatusOr<std::int64_t> count(const TableSchema& schema, const ViewSpec& view) override;
  host::StatusOr<RowId> insert(const TableSchema& schema, const std::vector<Value>& values,
                               const std::function<Status(RowId)>& beforeCommit) override;
  Status update(const TableSchema& schema, RowId id, const std::vector<Value>& values) override;
  Status remove(const TableSchema& schema, RowId id) override;
  Status lockRecord(std::string_view table, RowId id) override;
  host::StatusOr<bool> probeRecordLock(std::string_view table, RowId id) override;
  Status beginTableUse(std::string_view table) override;
  Status claimTableExclusive(std::string_view table) override;
  host::StatusOr<std::uint64_t> changeStamp() override;
  Status checkIntegrity(std::vector<std::string>& problems) override;
  // A commit that fails undoes the transaction, as a real one does.
  Status commitTransaction() override;
  // Counted and failed as kCheckIntegrity.
  Status checkIntegrityAlongside(std::vector<std::string>& problems,
                                 const std::function<Status()>& meanwhile,
                                 const CheckProgress& progress) override;

 protected:
  host::StatusOr<std::optional<RowId>> doFindFirst(const TableSchema& schema, const ViewSpec& view,
                                                   int field, const Value& wanted,
                                                   FieldMatch kind) override;

 private:
  struct Plan {
    int calls = 0;
    int failAt = 0;  // 0: never
    int code = host::kStoreFault;
    Repeat repeat = Repeat::kOnce;
  };
  static std::size_t index(StoreOp op) { return static_cast<std::size_t>(op); }
  // Counts the call; a failed Status when this call is to fail.
  Status next(StoreOp op);

  std::array<Plan, kStoreOpCount> plans_{};
};

}  // namespace testsupport
