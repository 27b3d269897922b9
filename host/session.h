#pragma once
// One user's running form as the table services see it: a connection to the shared tables, a
// private directory with its own store, the error stack, and the record locks and table uses
// held by the session's cursors. Locks belong to the session: two of its cursors never block
// each other, and a record stays locked while any of its cursors holds it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "host/error_stack.h"
#include "host/private_dir.h"
#include "host/status_or.h"
#include "host/store_factory.h"
#include "host/table_store.h"

namespace host {

// A table as a cursor names it: ":priv:MASTER.DB" is MASTER.DB in the private directory.
struct TableRef {
  TableStore* store = nullptr;
  std::string name;  // bare name as written
  bool isPrivate = false;
};

// A record lock just taken: the number of the hold, and the record as read with it.
struct HeldRecord {
  std::uint64_t generation = 0;
  std::optional<StoredRow> fresh;  // nullopt when the record is gone
};

inline constexpr std::string_view kPrivateAlias = ":priv:";

class Session {
 public:
  // `privateDir` may be null for tools that never use ":priv:". The private store is opened
  // (and created) on first use.
  Session(std::unique_ptr<TableStore> shared, std::unique_ptr<PrivateDir> privateDir,
          std::string userName);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the shared store at `shared` and claims a private directory under `privateRoot`
  // (none when empty). The session's user is `userName`, unless the store authenticates its
  // users: then the name it knows the user by.
  static StatusOr<std::unique_ptr<Session>> open(const StoreLocation& shared,
                                                 const std::string& privateRoot,
                                                 std::string userName);
  // open() on the embedded store of `sharedDir`.
  static StatusOr<std::unique_ptr<Session>> openEmbedded(const std::string& sharedDir,
                                                         const std::string& privateRoot,
                                                         const std::string& userName);

  // Wraps the stores the session works on (for fault injection in tests): the shared store
  // now, and the private one when it is opened. Call before any cursor is open.
  using StoreWrapper =
      std::function<std::unique_ptr<TableStore>(std::unique_ptr<TableStore>, bool isPrivate)>;
  void wrapStores(StoreWrapper wrap);

  ErrorStack& errors() { return errors_; }
  const std::string& userName() const { return userName_; }
  TableStore& sharedStore() { return *shared_; }
  // kConnectionLost once the connection to the shared tables has ended
  // (TableStore::checkConnection): the session's record locks on them are gone and nothing
  // more reaches them. The private directory is on the local disk and has no connection to lose.
  [[nodiscard]] Status checkConnection() { return shared_->checkConnection(); }
  // Whether checkConnection, or any other call, has already found it lost; no round trip.
  bool connectionKnownLost() const { return shared_->connectionKnownLost(); }
  // The private directory's path, or "" when the session has none.
  std::string privatePath() const { return privateDir_ ? privateDir_->path() : std::string(); }

  // Splits off ":priv:" and checks the name. kBadTableName for a name that is no table name.
  StatusOr<TableRef> resolve(std::string_view name);

  // Takes the record lock for one more holder of this session; answers the number of this
  // hold, which lasts until every hold of the record has ended.
  StatusOr<std::uint64_t> acquireRecordLock(const TableRef& table, RowId id);
  // acquireRecordLock, then the record as read once the lock is held (nullopt when it is
  // gone; the hold is taken all the same), in one exchange with the store where it can. A
  // failure takes no hold.
  StatusOr<HeldRecord> acquireRecordLockAndRead(const TableRef& table, const TableSchema& schema,
                                                RowId id);
  // The record's new values written and then, once written, every hold of this session on its
  // lock ended (as releaseRecordLockEverywhere), in one exchange with the store where it can;
  // without a hold, the write alone. A failed write ends no hold.
  [[nodiscard]] Status updateAndReleaseEverywhere(const TableRef& table, const TableSchema& schema,
                                                  RowId id, const std::vector<Value>& values);
  // Ends one holder's hold; with a generation, only if that hold is still the current one (a
  // hold ended for every holder is not ended twice). A lock whose last hold ends while its
  // store's transaction is open is let go when that transaction ends (endDeferredReleases):
  // what the transaction wrote to the record (its delete, say) is not there for others before
  // the commit, and the record must not look free to them meanwhile.
  void releaseRecordLock(const TableRef& table, RowId id,
                         std::optional<std::uint64_t> generation = std::nullopt);
  // Ends every hold of this session on the record: when the logic unlocks or deletes a record
  // through any cursor, no other cursor or display object of the session keeps it locked.
  void releaseRecordLockEverywhere(const TableRef& table, RowId id);
  // Lets go of the locks whose release waited for their store's transaction, once it has
  // ended; Transaction calls it after each commit and rollback.
  void endDeferredReleases();
  // Just before `store`'s outermost commit: the releases put off for its transaction that the
  // store takes on to make with the commit (TableStore::unlockWithCommit).
  void handDeferredReleases(TableStore& store);
  // Whether the hold numbered `generation` is still in force.
  bool holdsRecordLock(const TableRef& table, RowId id, std::uint64_t generation) const;
  // Whether a running form holds the record's lock, this session or another, asked without
  // taking it: a probe never makes a taker fail and never calls this session's own lock free.
  StatusOr<bool> probeRecordLock(const TableRef& table, RowId id);

  // Writes made through this session's cursors to `table`, counted, so that a scan knows
  // whether the records it read ahead still stand.
  void noteWrite(const TableRef& table) {
    ++allWrites_;
    ++writes_[keyOf(table, 0)];
  }
  std::uint64_t writesTo(const TableRef& table) const {
    auto it = writes_.find(keyOf(table, 0));
    return it == writes_.end() ? 0 : it->second;
  }
  // A transaction of this session was undone: any table may hold other records than its
  // cursors read ahead, so every count moves on.
  void noteUndone() {
    ++allWrites_;
    for (auto& [table, count] : writes_) ++count;
  }
  // Writes to any table: a cheap first look before writesTo.
  std::uint64_t writes() const { return allWrites_; }

  // The private directory's store, opened (and created) on first use; the session owns it.
  StatusOr<TableStore*> privateStore();

  [[nodiscard]] Status beginTableUse(const TableRef& table);
  void endTableUse(const TableRef& table);
  // To delete or replace a table: fails with kTableInUse while any cursor, of this session or
  // another, is open on it. The claim lasts until releaseTableExclusive.
  [[nodiscard]] Status claimTableExclusive(const TableRef& table);
  void releaseTableExclusive(const TableRef& table);

 private:
  using Key = std::tuple<bool, std::string, RowId>;  // private?, upper-case name, record
  static Key keyOf(const TableRef& table, RowId id);
  // acquireRecordLock, reading the record into `fresh` with `schema` when one is given.
  StatusOr<std::uint64_t> acquire(const TableRef& table, RowId id, const TableSchema* schema,
                                  std::optional<StoredRow>* fresh);

  std::unique_ptr<TableStore> shared_;
  std::unique_ptr<PrivateDir> privateDir_;
  std::unique_ptr<TableStore> private_;
  StoreWrapper wrap_;
  std::string userName_;
  ErrorStack errors_;
  struct Hold {
    int holders = 0;
    std::uint64_t generation = 0;
  };
  // The store's lock for a record this session holds no more (or one let go inside the
  // transaction still open, which the store still holds), and with `schema` the record read.
  Status takeStoreLock(const TableRef& table, RowId id, const TableSchema* schema,
                       std::optional<StoredRow>* fresh);
  // Ends the store's lock of a record no hold of this session keeps, or puts it off until the
  // store's transaction ends.
  void endLock(const TableRef& table, RowId id);

  std::map<Key, Hold> recordLocks_;  // holders per record
  // Locks no hold keeps any more, let go when their store's transaction ends.
  struct DeferredRelease {
    TableStore* store = nullptr;
    std::string table;
    RowId id = 0;
  };
  std::map<Key, DeferredRelease> deferredReleases_;
  std::uint64_t nextGeneration_ = 1;
  std::map<Key, int> tableUses_;         // open cursors per table (record id 0)
  std::map<Key, std::uint64_t> writes_;  // writes per table (record id 0)
  std::uint64_t allWrites_ = 0;
};

// True for a name the stores accept: a letter or digit, then letters, digits, '.', '_', '-';
// at most 64 characters.
bool isValidTableName(std::string_view name);

}  // namespace host
