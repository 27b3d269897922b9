#pragma once
// A store that ends its process with SIGKILL at a chosen write: the n-th write made while the
// clerk is in a given phase of its work, just before the write reaches the real store or just
// after it returned. So a kill lands inside a chosen step of an edit, not only between steps.
// The commit of a store transaction counts as a write too: a kill just before it leaves the
// transaction's writes made and undone, just after it leaves them done. Before dying it logs
// which step the write belonged to and whether a transaction of the shared tables was open (a
// step's writes to the private tables go on inside it too).

#include <memory>
#include <string>

#include "host/table_store_wrapper.h"
#include "tests/faults/clerk_log.h"

namespace faults {

// What the clerk is doing; the wrapper reads it at every write. kNew: entering a new invoice;
// kChange: changing one it made before; kIdle: between those and the endings.
enum class Phase { kIdle, kNew, kChange, kCommit, kRollback, kDelete };

struct KillPlan {
  Phase phase = Phase::kIdle;
  int nth = 0;  // 0: never
  enum class When { kBefore, kAfter } when = When::kBefore;
};

// Shared by the wrappers of one session's stores, so that the n-th write is counted over both.
struct KillSwitch {
  KillPlan plan;
  const Phase* phase = nullptr;  // the clerk's current phase
  const ClerkLog* log = nullptr;
  int writes = 0;              // writes counted so far in the planned phase
  int sharedTransactions = 0;  // transactions of the shared store begun and not yet ended
};

class KillSwitchStore final : public host::TableStoreWrapper {
 public:
  KillSwitchStore(std::unique_ptr<host::TableStore> target, KillSwitch& kill, bool isPrivate)
      : TableStoreWrapper(std::move(target)), kill_(kill), private_(isPrivate) {}

  host::Status createTable(const host::TableSchema& schema) override;
  host::Status dropTable(const host::TableSchema& schema) override;
  host::StatusOr<host::RowId> insert(
      const host::TableSchema& schema, const std::vector<host::Value>& values,
      const std::function<host::Status(host::RowId)>& beforeCommit) override;
  host::Status update(const host::TableSchema& schema, host::RowId id,
                      const std::vector<host::Value>& values) override;
  host::Status remove(const host::TableSchema& schema, host::RowId id) override;
  host::Status lockRecord(std::string_view table, host::RowId id) override;
  host::Status beginTransaction() override;
  host::Status commitTransaction() override;
  void rollbackTransaction() override;

 private:
  // Counts a write; true when this one is where the process is to die.
  bool planned(std::string_view table);
  // Logs the step that `op` on `table` belongs to and kills the process.
  [[noreturn]] void die(std::string_view op, std::string_view table, const char* when);
  template <typename Call>
  host::Status write(std::string_view op, std::string_view table, Call call);

  KillSwitch& kill_;
  bool private_;
};

}  // namespace faults
