/*
 * Passes each operation straight to a store it owns, so a derived class can step in between the
 * caller and the real store. The public overrides call the method of the same name on the owned
 * store, while the protected `do...` overrides call its public counterpart, such as `findFirst`
 * for `doFindFirst`. The owned store is the only state: results, transactions and locks are
 * neither cached nor tracked here. Calls the owned store makes on itself stay inside it and do not
 * come back through a derived class's overrides.
 */
#pragma once
// A TableStore that forwards every call to another one. Derive from it to change a few calls
// (to count them, or to make them fail) and keep the real store's behaviour for the rest.

#include <memory>

#include "host/table_store.h"

namespace host {

// A virtual with a default body in TableStore needs a forwarder here too, or the wrapper would
// answer with that default instead of asking the target. `override` makes the compiler reject a
// forwarder whose signature no longer matches the base.
class TableStoreWrapper : public TableStore {
 public:
  // Takes ownership. `target` must not be null, since the forwarders dereference it without a
  // check.
  explicit TableStoreWrapper(std::unique_ptr<TableStore> target) : target_(std::move(target)) {}
  // Calls made through this reference skip the overrides of a derived class. It is not const, so a
  // const override forwards by calling the base version instead, as in
  // `TableStoreWrapper::location()`.
  TableStore& target() { return *target_; }

  std::string location() const override { return target_->location(); }
  std::optional<std::string> authenticatedUser() const override {
    return target_->authenticatedUser();
  }
  Status checkConnection() override { return target_->checkConnection(); }
  // Asks the target, independently of `checkConnection`. A derived class that fakes a lost
  // connection there has to override this as well for the two to agree.
  bool connectionKnownLost() const override { return target_->connectionKnownLost(); }
  const ReadOnlyRefusals& readOnlyRefusals() const override { return target_->readOnlyRefusals(); }
  StatusOr<std::vector<std::string>> listTables() override { return target_->listTables(); }
  StatusOr<std::optional<TableSchema>> findTable(std::string_view name) override {
    return target_->findTable(name);
  }
  Status setCommitsDurable(bool durable) override { return target_->setCommitsDurable(durable); }
  void setTableCommitsDurable(std::string_view table, bool durable) override {
    target_->setTableCommitsDurable(table, durable);
  }
  Status beginTransaction() override { return target_->beginTransaction(); }
  // An override that returns a failure without forwarding leaves the target unaware of the commit,
  // so its transaction is still open until `rollbackTransaction` reaches it.
  Status commitTransaction() override { return target_->commitTransaction(); }
  void rollbackTransaction() override { target_->rollbackTransaction(); }
  std::uint64_t exclusiveTransaction() const override { return target_->exclusiveTransaction(); }
  bool readsAreRoundTrips() const override { return target_->readsAreRoundTrips(); }
  Status createTable(const TableSchema& schema) override { return target_->createTable(schema); }
  Status dropTable(const TableSchema& schema) override { return target_->dropTable(schema); }
  Status guardLockRecords(const TableSchema& table, std::string_view holderField) override {
    return target_->guardLockRecords(table, holderField);
  }
  StatusOr<std::vector<std::string>> grantAccess(
      const std::string& writers, const std::string& readers,
      const std::vector<std::string>& appendOnly) override {
    return target_->grantAccess(writers, readers, appendOnly);
  }
  // `from` is handed on unexamined and the target fills the caller's `out` directly. Each kind of
  // read is forwarded separately: after one call each to `read`, `readOrderFields`, `fetch` and
  // `count`, a class that counts only in `read` has counted 1, not 4.
  Status read(const TableSchema& schema, const ViewSpec& view, Seek seek, const StoredRow* from,
              std::size_t limit, std::vector<StoredRow>& out) override {
    return target_->read(schema, view, seek, from, limit, out);
  }
  StatusOr<bool> readOrderFields(const TableSchema& schema, const ViewSpec& view, Seek seek,
                                 const StoredRow* from, std::size_t limit,
                                 std::vector<StoredRow>& out) override {
    return target_->readOrderFields(schema, view, seek, from, limit, out);
  }
  StatusOr<std::optional<StoredRow>> fetch(const TableSchema& schema, RowId id) override {
    return target_->fetch(schema, id);
  }
  StatusOr<std::int64_t> count(const TableSchema& schema, const ViewSpec& view) override {
    return target_->count(schema, view);
  }
  // The target receives the caller's `beforeCommit` itself. A derived class can pass its own
  // function instead to see the RowId at that point.
  StatusOr<RowId> insert(const TableSchema& schema, const std::vector<Value>& values,
                         const std::function<Status(RowId)>& beforeCommit) override {
    return target_->insert(schema, values, beforeCommit);
  }
  Status update(const TableSchema& schema, RowId id, const std::vector<Value>& values) override {
    return target_->update(schema, id, values);
  }
  Status remove(const TableSchema& schema, RowId id) override {
    return target_->remove(schema, id);
  }
  Status lockRecord(std::string_view table, RowId id) override {
    return target_->lockRecord(table, id);
  }
  void unlockRecord(std::string_view table, RowId id) override { target_->unlockRecord(table, id); }
  // Does not pass through `unlockRecord`, so a class that watches locks being released has to
  // override both.
  bool unlockWithCommit(std::string_view table, RowId id) override {
    return target_->unlockWithCommit(table, id);
  }
  StatusOr<bool> probeRecordLock(std::string_view table, RowId id) override {
    return target_->probeRecordLock(table, id);
  }
  Status beginTableUse(std::string_view table) override { return target_->beginTableUse(table); }
  void endTableUse(std::string_view table) override { target_->endTableUse(table); }
  Status claimTableExclusive(std::string_view table) override {
    return target_->claimTableExclusive(table);
  }
  void releaseTableExclusive(std::string_view table) override {
    target_->releaseTableExclusive(table);
  }
  StatusOr<std::uint64_t> changeStamp() override { return target_->changeStamp(); }
  StatusOr<TableChanges> tableChanges(std::string_view table) override {
    return target_->tableChanges(table);
  }
  Status checkIntegrity(std::vector<std::string>& problems) override {
    return target_->checkIntegrity(problems);
  }
  Status checkIntegrityAlongside(std::vector<std::string>& problems,
                                 const std::function<Status()>& meanwhile,
                                 const CheckProgress& progress) override {
    return target_->checkIntegrityAlongside(problems, meanwhile, progress);
  }

 protected:
  // Goes through the target's public `findFirst`, so whatever that method does around its own hook
  // happens for the target too.
  StatusOr<std::optional<RowId>> doFindFirst(const TableSchema& schema, const ViewSpec& view,
                                             int field, const Value& wanted,
                                             FieldMatch kind) override {
    return target_->findFirst(schema, view, field, wanted, kind);
  }
  StatusOr<Findings> doFindMisshapen(const TableSchema& table, int field, const TextShape& shape,
                                     std::size_t limit) override {
    return target_->findMisshapen(table, field, shape, limit);
  }
  // `shape` is a pointer and is passed on as it stands, null included.
  StatusOr<Value> doHighestValue(const TableSchema& table, int field,
                                 const TextShape* shape) override {
    return target_->highestValue(table, field, shape);
  }
  StatusOr<Findings> doFindDuplicateKeys(const TableSchema& table, std::size_t limit) override {
    return target_->findDuplicateKeys(table, limit);
  }
  StatusOr<Findings> doFindSharedKeys(const TableSchema& table, const TableSchema& other,
                                      std::size_t limit) override {
    return target_->findSharedKeys(table, other, limit);
  }
  // The parameter `target` is a table schema and hides the `target()` accessor in this body; the
  // store is `target_`.
  StatusOr<Findings> doFindUnlinked(const TableSchema& table, const std::vector<int>& linkOrder,
                                    const TableSchema& target, std::size_t limit) override {
    return target_->findUnlinked(table, linkOrder, target, limit);
  }

 private:
  // Sole owner: the wrapped store is destroyed with the wrapper, and references from `target()` or
  // `readOnlyRefusals()` must not be used after that.
  std::unique_ptr<TableStore> target_;
};

}  // namespace host
