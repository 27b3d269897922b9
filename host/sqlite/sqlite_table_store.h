#pragma once
// The embedded store: all tables of one directory in one SQLite database file (WAL), with a
// lock file per table for record locks. See docs/storage.md for the files.

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/probed_free_ids.h"
#include "host/sqlite/lock_file.h"
#include "host/sqlite/sqlite_handle.h"
#include "host/sqlite/store_files.h"
#include "host/table_store.h"
#include "host/transaction_nesting.h"
#include "host/unflushed_tables.h"

namespace host::sqlite {

class SqliteTableStore final : public TableStore {
 public:
  // kPrivate is kCreate for a store that no other connection writes while this one has it open
  // (a private directory's copy tables): a table dropped there is kept, emptied and gone from
  // the definitions (which this connection keeps without reading them again), and a table made
  // again under its name and definition takes it back, so that neither changes the database's
  // schema (see kept_tables.cpp).
  enum class OpenMode { kExisting, kCreate, kPrivate };
  // The database file's name inside a directory.
  static constexpr const char* kFileName = kDatabaseFileName;

  // Opens the store of `directory`. kExisting fails with kNoSuchTable when the directory holds
  // no store; kCreate makes the directory's store (not the directory) when missing. A
  // directory on a network file system is refused (kStoreFault, naming the server store);
  // a store this process may not write opens read-only (see Connection::open).
  [[nodiscard]] static Status open(const std::string& directory, OpenMode mode,
                                   std::unique_ptr<SqliteTableStore>& out);
  ~SqliteTableStore() override;

  std::string location() const override { return directory_; }
  const ReadOnlyRefusals& readOnlyRefusals() const override { return conn_->refusals(); }
  StatusOr<std::vector<std::string>> listTables() override;
  StatusOr<std::optional<TableSchema>> findTable(std::string_view name) override;
  Status setCommitsDurable(bool durable) override;
  void setTableCommitsDurable(std::string_view table, bool durable) override;
  Status beginTransaction() override;
  Status commitTransaction() override;
  void rollbackTransaction() override;
  // BEGIN IMMEDIATE takes the database's write lock for the whole transaction.
  std::uint64_t exclusiveTransaction() const override {
    return nesting_.active() && !nesting_.undone() ? transactionSerial_ : 0;
  }
  Status createTable(const TableSchema& schema) override;
  Status dropTable(const TableSchema& schema) override;
  Status read(const TableSchema& schema, const ViewSpec& view, Seek seek, const StoredRow* from,
              std::size_t limit, std::vector<StoredRow>& out) override;
  StatusOr<bool> readOrderFields(const TableSchema& schema, const ViewSpec& view, Seek seek,
                                 const StoredRow* from, std::size_t limit,
                                 std::vector<StoredRow>& out) override;
  StatusOr<std::optional<StoredRow>> fetch(const TableSchema& schema, RowId id) override;
  StatusOr<std::int64_t> count(const TableSchema& schema, const ViewSpec& view) override;
  // Inside a transaction, an insert with nothing to run before its commit is put off, its id
  // drawn here, and made with the table's others in few statements (settle()).
  StatusOr<RowId> insert(const TableSchema& schema, const std::vector<Value>& values,
                         const std::function<Status(RowId)>& beforeCommit) override;
  Status update(const TableSchema& schema, RowId id, const std::vector<Value>& values) override;
  Status remove(const TableSchema& schema, RowId id) override;
  // Inside a transaction, the delete is put off and made with the table's others in one
  // statement (settle()).
  Status removeKnown(const TableSchema& schema, RowId id) override;
  Status lockRecord(std::string_view table, RowId id) override;
  void unlockRecord(std::string_view table, RowId id) override;
  StatusOr<bool> probeRecordLock(std::string_view table, RowId id) override;
  Status beginTableUse(std::string_view table) override;
  void endTableUse(std::string_view table) override;
  Status claimTableExclusive(std::string_view table) override;
  void releaseTableExclusive(std::string_view table) override;
  StatusOr<std::uint64_t> changeStamp() override;
  StatusOr<TableChanges> tableChanges(std::string_view table) override;
  Status checkIntegrity(std::vector<std::string>& problems) override;
  // Tells `progress` the pages of the file checked, estimated (IntegrityCheckProgress).
  Status checkIntegrityAlongside(std::vector<std::string>& problems,
                                 const std::function<Status()>& meanwhile,
                                 const CheckProgress& progress) override;

  // The raw connection, for benchmarks that compare against plain SQLite calls.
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
  SqliteTableStore(std::string directory, std::unique_ptr<Connection> conn,
                   const struct stat& opened)
      : directory_(std::move(directory)),
        conn_(std::move(conn)),
        device_(opened.st_dev),
        inode_(opened.st_ino),
        opened_(opened) {}
  // Refuses a write when the store's path no longer names the file this connection has open
  // (deleted, or replaced by another file): the write would go where nobody reads it.
  // Refuses writes once the store's path names another file than the one opened. Checked
  // once per transaction: a write inside one commits with it, after its begin found the file.
  Status requireSameFile() const;
  // kPrivate's dropped tables: keepDropped empties the table and moves its definition aside;
  // takeBackKept, inside createTable's transaction, gives the kept table of `schema`'s name back
  // (`reused`, with the last id it gave) when its definition is `schema`'s, and drops it for
  // real when it is another's.
  Status keepDropped(const TableSchema& schema);
  Status takeBackKept(const TableSchema& schema, bool& reused, RowId& lastId);
  Status checkSameFile() const;
  Status refuseIfReadOnly(std::string_view table) const;
  Status lockFileFor(std::string_view table, LockFile*& out);
  Status findDamagedValues(const TableSchema& schema, std::vector<std::string>& problems);
  // Every table's damaged values, as checkIntegrity lists them.
  Status findAllDamagedValues(std::vector<std::string>& problems);
  // PRAGMA integrity_check on `conn`, its findings appended.
  Status checkStructure(Connection& conn, std::vector<std::string>& problems) const;
  // The pages of the file that hold something (not on the free list).
  Status pagesInUse(std::int64_t& out) const;
  // A second connection to the file this one has open, for a check to run beside it; null
  // when none can be had (the file was replaced, SQLite is built without threads).
  std::unique_ptr<Connection> secondConnection() const;
  // Whether the table's key has the unique index that keeps two records from sharing a key.
  Status hasUniqueKeyIndex(const TableSchema& table, bool& out);
  // Counts the records `stmt` gives (each one's id in column 0) and fetches the first ones.
  Status collectFound(const TableSchema& table, Statement& stmt, std::size_t limit, Findings& out);
  // The connection's cached statement for `sql`, with `binds` bound in order.
  Status prepareBound(const std::string& sql, const std::vector<Value>& binds, Statement*& stmt);
  // Where a read that leaves out columns takes each field from: the next column selected, a
  // value that every record of the view holds (`fixed`), or nowhere (blank).
  struct FieldSource {
    enum class Kind { kColumn, kFixed, kBlank };
    Kind kind = Kind::kColumn;
    const Value* fixed = nullptr;
  };
  // Reads up to `limit` rows of `stmt` (the id, then a column per field) into `out`, writing
  // over the rows `out` holds; with `sources`, each field as it says (the id, then a column per
  // kColumn field).
  Status readRows(const TableSchema& schema, Statement& stmt, std::size_t limit,
                  std::vector<StoredRow>& out, const std::vector<FieldSource>* sources = nullptr);
  // The field storage of rows that a read found in `out` and no longer needed, for the next
  // read's new rows: a scan reads batches of growing size into one vector, and would otherwise
  // allocate each row of each batch afresh. Bounded by the largest batch a scan reads.
  std::vector<std::vector<Value>> spareRows_;

  std::string directory_;
  std::unique_ptr<Connection> conn_;
  std::map<std::string, std::unique_ptr<LockFile>, std::less<>> lockFiles_;  // by upper-case name
  TransactionNesting nesting_;
  bool fileCheckedForTransaction_ = false;
  // Table definitions read, by upper-case name, as of the schema version they were read at.
  // Forgotten after a rollback of this connection's, which may bring back a version number
  // that another connection's change then takes up.
  Status readDefinition(std::string_view name, std::optional<TableSchema>& out);
  Status readSchemaVersion(std::int64_t& out);
  std::map<std::string, TableSchema> definitions_;
  std::int64_t definitionsVersion_ = -1;
  bool commitsDurable_ = true;
  UnflushedTables unflushedTables_;
  // While it lives, a write of a non-durable table outside a transaction commits unflushed.
  class UnflushedWrite {
   public:
    UnflushedWrite(SqliteTableStore& store, std::string_view table);
    ~UnflushedWrite();
    UnflushedWrite(const UnflushedWrite&) = delete;
    UnflushedWrite& operator=(const UnflushedWrite&) = delete;

   private:
    SqliteTableStore& store_;
    bool active_ = false;
  };
  // The deletes removeKnown put off, or the inserts insert put off, all of one table, made
  // before anything else reads or writes the store. A failure undoes the whole transaction,
  // since the calls that put them off have answered already.
  Status settle();
  Status settleNow();
  Status settleInserts();
  void undoTransaction();
  std::string pendingTable_;
  std::vector<RowId> pendingDeletes_;
  Status putOffInsert(const TableSchema& schema, const std::vector<Value>& values, RowId& newId);
  // The id the next insert of `schema`'s table takes, as SQLite would give it: above every id
  // the table holds or ever gave. Only this connection writes during its transaction, so the
  // ids are counted here from the first one drawn.
  Status drawId(const TableSchema& schema, RowId& out);
  // Makes nextIds_ the counts of the transaction begun last: those of the transaction that
  // counted them, when it committed and no other connection has committed since (the store's
  // data version says so), or none.
  Status countIdsInThisTransaction();
  TableSchema pendingInsertSchema_;
  std::vector<StoredRow> pendingInserts_;
  std::map<std::string, RowId> nextIds_;  // by upper-case name, for nextIdsTransaction_
  std::uint64_t nextIdsTransaction_ = 0;
  std::uint64_t nextIdsCommitted_ = 0;           // nextIdsTransaction_ once it has committed
  std::optional<std::uint64_t> nextIdsVersion_;  // the data version in nextIdsTransaction_
  // The statements of one table's single-record writes and reads, made once per table
  // definition rather than at every call.
  struct RecordSql {
    std::vector<std::string> fields;
    std::string insert, update, remove, fetch, removeMany, lastId;
    // An insert of `rows` records with their ids given: the head, then a group per record;
    // the whole text by rows, made when first asked for (insertManySql).
    std::string insertManyHead, insertManyRow;
    mutable std::map<std::size_t, std::string> insertMany;
  };
  static const std::string& insertManySql(const RecordSql& sql, std::size_t rows);
  const RecordSql& recordSql(const TableSchema& schema);
  std::map<std::string, RecordSql, std::less<>> recordSql_;
  // Inside a transaction, the records next to one probed were probed with it: a range of
  // ids that no other connection held locked then.
  ProbedFreeIds probedFree_;
  std::uint64_t transactionSerial_ = 0;  // of the latest outermost transaction begun
  std::uint64_t ownWrites_ = 0;          // this connection's committed writes
  // The same writes by table (upper case), and the undoings that may have changed any table.
  std::map<std::string, std::uint64_t, std::less<>> tableWrites_;
  std::uint64_t ownUndoings_ = 0;
  bool keepsDropped_ = false;  // OpenMode::kPrivate
  // Counts one write of this connection to `table`, or one that may have touched every table.
  void noteWrite(std::string_view table);
  void noteUndoing();
  [[nodiscard]] Status readDataVersion(std::uint64_t& out);
  dev_t device_;  // the file opened, as the path named it then
  ino_t inode_;
  struct stat opened_;  // the database file as opened: its mode and owner are a new lock file's
};

}  // namespace host::sqlite
