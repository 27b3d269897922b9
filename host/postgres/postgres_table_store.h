#pragma once
// The server store: the tables of one database on a database server, each an ordinary SQL
// table with a column per field under the field's name and type, so that any SQL client can
// read them. Record locks and table-use claims are the connection's session-level advisory
// locks, so they end with the connection however its program ends. See docs/storage.md.

#include <map>
#include <memory>
#include <set>
#include <string>

#include "host/postgres/pg_claimed_definitions.h"
#include "host/postgres/pg_connection.h"
#include "host/postgres/pg_read_cache.h"
#include "host/probed_free_ids.h"
#include "host/table_store.h"
#include "host/transaction_nesting.h"
#include "host/unflushed_tables.h"

namespace host::postgres {

// The store's view of a guarded table's lock records with whether each is held (guardLockRecords
// makes it, "Entitylk_held"); it goes with its table.
inline constexpr const char* kHeldViewSuffix = "_held";

class PostgresTableStore final : public TableStore {
 public:
  enum class OpenMode { kExisting, kCreate, kUpgrade };

  // Connects with `conninfo` as `role` (when not empty). kExisting fails with kNoSuchTable
  // when the database holds no table store, and kStructureMismatch when its bookkeeping has
  // another layout than this version's; kCreate sets up its bookkeeping when missing;
  // kUpgrade is kExisting that also opens an earlier layout, for upgradeLayout.
  // The store lives in `schema`, which kCreate makes when missing; kBadValue, before
  // connecting, when it is not letters, digits and underscores beginning with a letter or
  // underscore (nor a name the server keeps for itself, pg_...). A database holds one store:
  // kCreate refuses (kTableExists) where another schema of the database holds one, since the
  // stores' record locks would meet.
  [[nodiscard]] static Status open(const std::string& conninfo, const std::string& role,
                                   const std::string& schema, OpenMode mode,
                                   std::unique_ptr<PostgresTableStore>& out);
  ~PostgresTableStore() override;

  std::string location() const override { return location_; }
  std::optional<std::string> authenticatedUser() const override { return user_; }
  Status checkConnection() override { return conn_->checkConnection(); }
  bool connectionKnownLost() const override { return conn_->lost(); }
  const ReadOnlyRefusals& readOnlyRefusals() const override { return conn_->refusals(); }
  StatusOr<std::vector<std::string>> listTables() override;
  StatusOr<std::optional<TableSchema>> findTable(std::string_view name) override;
  // A table's writes outside a transaction commit without waiting for the server's log flush.
  void setTableCommitsDurable(std::string_view table, bool durable) override;
  Status beginTransaction() override;
  Status commitTransaction() override;
  void rollbackTransaction() override;
  // The server's transactions are repeatable reads: what one read stays as read but for its
  // own writes, and a write that meets another connection's change since fails it whole.
  std::uint64_t exclusiveTransaction() const override {
    return nesting_.active() && !nesting_.undone() ? transactionSerial_ : 0;
  }
  StatusOr<int> upgradeLayout() override;
  Status createTable(const TableSchema& schema) override;
  Status dropTable(const TableSchema& schema) override;
  Status guardLockRecords(const TableSchema& table, std::string_view holderField) override;
  StatusOr<std::vector<std::string>> grantAccess(
      const std::string& writers, const std::string& readers,
      const std::vector<std::string>& appendOnly) override;
  Status read(const TableSchema& schema, const ViewSpec& view, Seek seek, const StoredRow* from,
              std::size_t limit, std::vector<StoredRow>& out) override;
  bool readsAreRoundTrips() const override { return true; }
  // One exchange: the delete, then the reads, one transaction of their own.
  StatusOr<bool> removeAndReadAfterElseBefore(const TableSchema& schema, RowId id,
                                              const ViewSpec& view, const StoredRow& from,
                                              std::size_t limit,
                                              std::vector<StoredRow>& out) override;
  StatusOr<bool> readAfterElseBefore(const TableSchema& schema, const ViewSpec& view,
                                     const StoredRow& from, std::size_t limit,
                                     std::vector<StoredRow>& out) override;
  StatusOr<std::optional<StoredRow>> fetch(const TableSchema& schema, RowId id) override;
  StatusOr<std::int64_t> count(const TableSchema& schema, const ViewSpec& view) override;
  StatusOr<RowId> insert(const TableSchema& schema, const std::vector<Value>& values,
                         const std::function<Status(RowId)>& beforeCommit) override;
  Status update(const TableSchema& schema, RowId id, const std::vector<Value>& values) override;
  Status remove(const TableSchema& schema, RowId id) override;
  // Inside a transaction, the delete is put off and made with the table's others in one
  // statement (settle()).
  Status removeKnown(const TableSchema& schema, RowId id) override;
  Status lockRecord(std::string_view table, RowId id) override;
  StatusOr<std::optional<StoredRow>> lockAndFetch(const TableSchema& schema, RowId id) override;
  Status updateAndUnlock(const TableSchema& schema, RowId id,
                         const std::vector<Value>& values) override;
  void unlockRecord(std::string_view table, RowId id) override;
  // Taken on while the transaction can still commit: the commit's exchange hands the locks
  // over to the transaction before its COMMIT, so that they end as it does.
  bool unlockWithCommit(std::string_view table, RowId id) override;
  StatusOr<bool> probeRecordLock(std::string_view table, RowId id) override;
  Status beginTableUse(std::string_view table) override;
  void endTableUse(std::string_view table) override;
  Status claimTableExclusive(std::string_view table) override;
  void releaseTableExclusive(std::string_view table) override;
  StatusOr<std::uint64_t> changeStamp() override;
  Status checkIntegrity(std::vector<std::string>& problems) override;
  // The raw connection, for benchmarks and tests that compare with plain client calls.
  Connection& connection() { return *conn_; }

 protected:
  StatusOr<std::optional<RowId>> doFindFirst(const TableSchema& schema, const ViewSpec& view,
                                             int field, const Value& wanted,
                                             FieldMatch kind) override;
  StatusOr<Findings> doFindMisshapen(const TableSchema& table, int field, const TextShape& shape,
                                     std::size_t limit) override;
  StatusOr<Value> doHighestValue(const TableSchema& table, int field,
                                 const TextShape* shape) override;
  StatusOr<Findings> doFindDuplicateKeys(const TableSchema& table, std::size_t limit) override;
  StatusOr<Findings> doFindSharedKeys(const TableSchema& table, const TableSchema& other,
                                      std::size_t limit) override;
  StatusOr<Findings> doFindUnlinked(const TableSchema& table, const std::vector<int>& linkOrder,
                                    const TableSchema& target, std::size_t limit) override;

 private:
  PostgresTableStore(std::unique_ptr<Connection> conn, std::string user);
  // The number that stands for a table in table-use claims, the same for every connection.
  static std::string tableNumber(std::string_view table);
  // After a transaction was undone: the change stamp moves on, the numbers are read again.
  void forgetUndone();
  // The cache entry for a read or a fetch outside a transaction, brought up to date with what the
  // connection was told; null inside a transaction, where nothing is kept.
  Status cachedRead(std::string_view table, const std::string& sql, const Params& params,
                    ReadCache::Entry*& out);
  // Counts the notices of other connections' changes that have come in, dropping everything
  // read when there are any.
  Status takeNotices();
  // This connection wrote `table` (or put a write of it off): the change stamp moves, and
  // what was read of the table is dropped.
  void noteOwnWrite(std::string_view table);
  Status readRows(const TableSchema& schema, const PGresult* result, std::vector<StoredRow>& out);
  void release(const std::string& sql, std::string key);
  // Sends the releases put off while the transaction was failed, once it is rolled back.
  void releaseAfterRollback();
  static std::string recordLockSql();
  static std::string recordUnlockSql();
  // Outside a transaction, with a write before it: the record's lock taken for the statements'
  // transaction and let go for the connection, so that it ends with that transaction's commit.
  static std::string recordHandoverSql();
  // The reads readAfterElseBefore makes, appended to `out`: the records after `from`, the one
  // before it.
  Status afterElseBeforeReads(const TableSchema& schema, const ViewSpec& view,
                              const StoredRow& from, std::size_t limit,
                              std::vector<Connection::Statement>& out);
  // What those reads answered, as readAfterElseBefore answers.
  StatusOr<bool> afterElseBefore(const TableSchema& schema, const PGresult* after,
                                 const PGresult* before, std::vector<StoredRow>& out);
  // The delete of record `id`, and what its answer says: kRecordNotFound when it deleted none.
  static Status removeSql(const TableSchema& schema, RowId id, Connection::Statement& out);
  static Status removedOne(const TableSchema& schema, const PGresult* r);
  // The COMMIT, with the locks unlockWithCommit took on handed over to the transaction ahead
  // of it in the same exchange. A lock whose handover did not run stays held.
  // Each record is read again after the COMMIT, in the same exchange, and kept: a form shows
  // again the records it let go with a commit.
  Status commitHandingOver(const std::vector<std::pair<RowId, std::string>>& handed);
  // The locks unlockWithCommit took on, let go at once: the transaction ended without them.
  void unlockHanded();
  Status updateSql(const TableSchema& schema, std::string& sql);
  Status fetchSql(const TableSchema& schema, std::string& sql);
  // Outside a transaction: a record inserted with an id drawn for it and locked by this
  // connection, in one statement. Should `beforeCommit` fail, the record, committed already but
  // never unlocked, is deleted again.
  Status insertLocked(const TableSchema& schema, const std::string& table,
                      const std::vector<Value>& values,
                      const std::function<Status(RowId)>& beforeCommit, RowId& newId);
  // The records of `table` that `fromWhere` ("FROM ... WHERE ...", naming the table's columns
  // unprefixed) gives: all counted, the first `limit` in `order` read.
  StatusOr<Findings> findRecords(const TableSchema& table, const std::string& fromWhere,
                                 const std::string& order, const Params& params, std::size_t limit);
  // Whether the table's key has a valid unique index over exactly its key fields.
  Status hasUniqueKeyIndex(const TableSchema& table, bool& out);
  Status keyViolation(const TableSchema& schema, const std::vector<Value>& values,
                      const Status& s) const;

  // The deletes removeKnown put off, all of one table, and the inserts put off after them, all
  // of one table, made (the deletes first, in the same exchange) before anything else reads or
  // writes the records, and at the commit. A failure undoes the whole transaction, since the
  // calls that put them off have answered already.
  Status settle();
  // How many ids one probe of record locks inside a transaction covers.
  static constexpr RowId kProbeSpan = 65536;
  // A bound on what one statement carries.
  static constexpr std::size_t kPutOff = 4096;
  // The fewest ids a transaction draws for its inserts at once.
  static constexpr std::size_t kFirstDraw = 16;
  // Draws $1 record ids.
  static constexpr const char* kDrawIdsSql =
      "SELECT nextval('\"_row_ids\"') FROM generate_series(1, $1)";
  // Takes the ids of a draw's answer for the inserts to come.
  Status takeDrawnIds(const PGresult* drawn, const std::string& context);
  // Runs one statement with what was put off ahead of it, in one exchange, the put-off writes
  // judged as settle() judges them.
  Status execSettling(const std::string& sql, const Params& params, const std::string& context,
                      Result& out);
  // The same for `given`, run together in one exchange, `out[i]` the rows of the i-th.
  Status execTogetherSettling(std::vector<Connection::Statement> given, const std::string& context,
                              std::vector<Result>& out);
  // The statement that makes what was put off, and the context of its failure.
  // The statements that make what was put off (the deletes, then the inserts), and the
  // contexts of their failures.
  Status settleStatements(std::vector<Connection::Statement>& out,
                          std::vector<std::string>& contexts);
  // What those statements answered: `sent` the failure of the exchange, if any, `r` the
  // results, the put-off statements' first.
  Status settled(const Status& sent, const std::vector<Result>& r) const;
  void undoTransaction();
  // Records this connection deleted: those committed, and those of the open transaction
  // (kept when it commits).
  void noteDeleted(const std::vector<RowId>& ids);
  bool gone(RowId id) const;
  void endDeletes(bool committed);
  static constexpr std::size_t kDeletedKept = 8192;
  // Inside a transaction, an insert that needs no lock is put off, its id drawn ahead.
  Status putOffInsert(const TableSchema& schema, const std::vector<Value>& values, RowId& newId);

  std::unique_ptr<Connection> conn_;
  std::string user_;
  std::int64_t layout_ = 0;  // of the store's bookkeeping, as found at the open
  std::string pendingTable_;
  std::vector<RowId> pendingDeletes_;
  struct PendingInsert {
    RowId id;
    std::vector<Value> values;
  };
  TableSchema pendingInsertSchema_;
  std::vector<PendingInsert> pendingInserts_;
  std::vector<RowId> drawnIds_;   // drawn for this transaction's inserts, the next one last
  std::size_t drawBatch_ = 0;     // the latest draw's, in this transaction
  std::size_t idsTaken_ = 0;      // by this transaction's inserts
  std::size_t lastIdsTaken_ = 0;  // by the transaction before it

  std::uint64_t transactionSerial_ = 0;  // of the latest outermost transaction begun
  // Inside a transaction, the records next to one probed were probed with it: a range of ids
  // that no other connection held locked then.
  ProbedFreeIds probedFree_;
  std::string location_;
  std::set<RowId> heldRecords_;
  std::set<RowId> deleted_, deletedInTransaction_;
  std::set<RowId> deletedHeld_;  // of heldRecords_, deleted by a write committed since locked
  std::vector<Connection::Statement> releasesAfterRollback_;
  // Ending with the outermost transaction: each record's id and table.
  std::vector<std::pair<RowId, std::string>> unlockWithCommit_;
  TransactionNesting nesting_;
  // The change stamp: the changes other connections announced, and this connection's own
  // writes and undone transactions (what it read during one may be gone).
  std::uint64_t changes_ = 0;
  ReadCache cache_;
  ClaimedDefinitions definitions_;
  UnflushedTables unflushedTables_;

  // For the scope of one write of `table`: its commit outside a transaction is not flushed
  // when the table's records need not outlive a crash.
  class UnflushedWrite {
   public:
    UnflushedWrite(PostgresTableStore& store, std::string_view table);
    ~UnflushedWrite();
    UnflushedWrite(const UnflushedWrite&) = delete;
    UnflushedWrite& operator=(const UnflushedWrite&) = delete;

   private:
    Connection& conn_;
    bool active_ = false;
  };
};

}  // namespace host::postgres
