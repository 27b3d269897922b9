/*
 * Counts one session's holds on records and uses of tables, so that a store is asked for a lock
 * when the first holder comes and lets go when the last one leaves. resolve turns a name into a
 * TableRef with its store, and keyOf turns that into the key the maps share. A lock whose last
 * hold ends goes through endLock, which puts the release off while the store's transaction is
 * open, unless the store ends it together with an update. Put-off releases are offered to the
 * store before its commit, and the rest are made by endDeferredReleases.
 */
#include "host/session.h"

namespace host {

namespace {
// The record read, into the caller's `fresh`; its failure otherwise.
Status readInto(StatusOr<std::optional<StoredRow>> read, std::optional<StoredRow>& fresh) {
  if (!read) return std::move(read).status();
  // A read that succeeds may still carry nullopt, for a record that is gone; a failed one leaves
  // `fresh` as it was.
  fresh = *std::move(read);
  return Status::ok();
}
}  // namespace

bool isValidTableName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // The first character must be a letter or digit, so "MASTER.DB" passes and ".DB" does not. ':'
    // is refused everywhere, so resolve has to cut off the alias before it asks.
    if (!alnum && (i == 0 || (c != '.' && c != '_' && c != '-'))) return false;
  }
  return true;
}

Session::Session(std::unique_ptr<TableStore> shared, std::unique_ptr<PrivateDir> privateDir,
                 std::string userName)
    : shared_(std::move(shared)),
      privateDir_(std::move(privateDir)),
      userName_(std::move(userName)) {}

// The private store closes first, while privateDir_ is still there; that member goes after this
// body has run.
Session::~Session() {
  // Cursors release their own locks; what is left goes with the connections' lock files.
  private_.reset();
  shared_.reset();
}

StatusOr<std::unique_ptr<Session>> Session::openEmbedded(const std::string& sharedDir,
                                                         const std::string& privateRoot,
                                                         const std::string& userName) {
  return open(StoreLocation::directory(sharedDir), privateRoot, userName);
}

StatusOr<std::unique_ptr<Session>> Session::open(const StoreLocation& sharedAt,
                                                 const std::string& privateRoot,
                                                 std::string userName) {
  HOST_ASSIGN_OR_RETURN(std::unique_ptr<TableStore> shared,
                        openStore(sharedAt, StoreOpen::kExisting));
  // Settled before the claim below, so that the private directory is claimed under the name the
  // session will carry.
  userName = shared->authenticatedUser().value_or(userName);
  std::unique_ptr<PrivateDir> privateDir;
  if (!privateRoot.empty())
    HOST_RETURN_IF_ERROR(PrivateDir::claim(privateRoot, userName, privateDir));
  return std::make_unique<Session>(std::move(shared), std::move(privateDir), userName);
}

// The wrapper is kept for a private store opened later. A TableRef resolved before this call still
// points at the bare store.
void Session::wrapStores(StoreWrapper wrap) {
  wrap_ = std::move(wrap);
  shared_ = wrap_(std::move(shared_), false);
  if (private_) private_ = wrap_(std::move(private_), true);
}

StatusOr<TableStore*> Session::privateStore() {
  if (!private_) {
    if (!privateDir_) return Status::error(kNoSuchTable, "This session has no private directory");
    // Copy tables belong to one user: always the embedded store, in the private directory.
    HOST_ASSIGN_OR_RETURN(
        private_, openStore(StoreLocation::directory(privateDir_->path()), StoreOpen::kPrivate));
    // The copies matter only while this program runs: after a crash the next holder of the
    // invoice saves a prior state of its own.
    if (Status s = private_->setCommitsDurable(false); !s) {
      // Without the reset, the next call would find private_ set and hand out a store that was
      // never fully set up.
      private_.reset();
      return s;
    }
    if (wrap_) private_ = wrap_(std::move(private_), true);
  }
  return private_.get();
}

StatusOr<TableRef> Session::resolve(std::string_view name) {
  // The alias is matched exactly: ":PRIV:X" is not taken as private and then fails the name check
  // because of its colons.
  const bool isPrivate = name.substr(0, kPrivateAlias.size()) == kPrivateAlias;
  const std::string_view bare = isPrivate ? name.substr(kPrivateAlias.size()) : name;
  if (!isValidTableName(bare)) {
    return Status::error(kBadTableName, "\"" + std::string(name) + "\" is not a valid table name");
  }
  TableRef ref;
  ref.name = std::string(bare);
  ref.isPrivate = isPrivate;
  if (isPrivate) {
    HOST_ASSIGN_OR_RETURN(ref.store, privateStore());
  } else {
    ref.store = shared_.get();
  }
  return ref;
}

// The upper-case name lets "master.db" and "MASTER.DB" share one lock, and the flag keeps a
// private table apart from a shared one of the same name. Maps that count per table pass 0 as the
// id.
Session::Key Session::keyOf(const TableRef& table, RowId id) {
  return {table.isPrivate, toUpperAscii(table.name), id};
}

StatusOr<std::uint64_t> Session::acquireRecordLock(const TableRef& table, RowId id) {
  return acquire(table, id, nullptr, nullptr);
}

StatusOr<HeldRecord> Session::acquireRecordLockAndRead(const TableRef& table,
                                                       const TableSchema& schema, RowId id) {
  HeldRecord held;
  HOST_ASSIGN_OR_RETURN(held.generation, acquire(table, id, &schema, &held.fresh));
  return held;
}

StatusOr<std::uint64_t> Session::acquire(const TableRef& table, RowId id, const TableSchema* schema,
                                         std::optional<StoredRow>* fresh) {
  // Done first, so that a release takeStoreLock still finds waiting belongs to a transaction that
  // is open.
  endDeferredReleases();
  const Key key = keyOf(table, id);
  Hold& hold = recordLocks_[key];
  if (hold.holders > 0) {
    // The session has the lock already, so a plain fetch is enough. If it fails, the count has not
    // moved and the earlier holds stand.
    if (schema) HOST_RETURN_IF_ERROR(readInto(table.store->fetch(*schema, id), *fresh));
  } else {
    if (Status s = takeStoreLock(table, id, schema, fresh); !s) {
      // The lookup above made an entry with no holders. It must go, since probeRecordLock takes
      // the mere presence of an entry as a held lock.
      recordLocks_.erase(key);
      return s;
    }
    // Numbered once, for the first holder; later ones share it. If holds numbered 7 are ended
    // everywhere and the record is locked again as 8, a late release with 7 changes nothing.
    hold.generation = nextGeneration_++;
  }
  ++hold.holders;
  return hold.generation;
}

Status Session::takeStoreLock(const TableRef& table, RowId id, const TableSchema* schema,
                              std::optional<StoredRow>* fresh) {
  // Let go inside the transaction still open: the store's lock is still this connection's.
  if (auto waiting = deferredReleases_.find(keyOf(table, id)); waiting != deferredReleases_.end()) {
    // Taking the release off the list hands the lock to the new hold without asking the store for
    // it again.
    deferredReleases_.erase(waiting);
    Status s = schema ? readInto(table.store->fetch(*schema, id), *fresh) : Status::ok();
    // The read failed and no hold will come of it, so the release just cancelled is arranged anew.
    if (!s) endLock(table, id);
    return s;
  }
  Status s = schema ? readInto(table.store->lockAndFetch(*schema, id), *fresh)
                    : table.store->lockRecord(table.name, id);
  if (s.code() == kRecordLocked)
    return heldByTheSame(
        Status::error(kRecordLocked, "The record is locked by another user in table " + table.name),
        s);
  return s;
}

void Session::releaseRecordLock(const TableRef& table, RowId id,
                                std::optional<std::uint64_t> generation) {
  auto it = recordLocks_.find(keyOf(table, id));
  if (it == recordLocks_.end()) return;
  if (generation && it->second.generation != *generation) return;
  // With two holders the first release brings the count to 1 and the store hears nothing; the
  // second ends the lock.
  if (--it->second.holders == 0) {
    recordLocks_.erase(it);
    endLock(table, id);
  }
}

void Session::endLock(const TableRef& table, RowId id) {
  if (table.store->exclusiveTransaction() != 0) {
    // Store, name and id are kept by themselves because the caller's TableRef may be gone when the
    // release is made.
    deferredReleases_[keyOf(table, id)] = {table.store, table.name, id};
    return;
  }
  table.store->unlockRecord(table.name, id);
}

void Session::handDeferredReleases(TableStore& store) {
  for (auto it = deferredReleases_.begin(); it != deferredReleases_.end();) {
    // A release the store does not take on stays in the map for endDeferredReleases.
    if (it->second.store == &store && store.unlockWithCommit(it->second.table, it->second.id)) {
      it = deferredReleases_.erase(it);
      continue;
    }
    ++it;
  }
}

void Session::endDeferredReleases() {
  for (auto it = deferredReleases_.begin(); it != deferredReleases_.end();) {
    // Asked for each entry's own store: the shared and the private store can have transactions
    // open independently.
    if (it->second.store->exclusiveTransaction() != 0) {
      ++it;
      continue;
    }
    it->second.store->unlockRecord(it->second.table, it->second.id);
    it = deferredReleases_.erase(it);
  }
}

Status Session::updateAndReleaseEverywhere(const TableRef& table, const TableSchema& schema,
                                           RowId id, const std::vector<Value>& values) {
  auto it = recordLocks_.find(keyOf(table, id));
  if (it == recordLocks_.end()) return table.store->update(schema, id, values);
  // Inside a transaction the lock must outlast the write until the commit, so the write goes alone
  // and endLock puts the release off.
  if (table.store->exclusiveTransaction() != 0) {
    HOST_RETURN_IF_ERROR(table.store->update(schema, id, values));
    recordLocks_.erase(it);
    endLock(table, id);
    return Status::ok();
  }
  // On failure this returns before the entry is erased, so the holds stay in force.
  HOST_RETURN_IF_ERROR(table.store->updateAndUnlock(schema, id, values));
  recordLocks_.erase(it);
  return Status::ok();
}

// The number of holders is ignored. A holder that releases later finds no entry, or one with
// another generation if it passes its own.
void Session::releaseRecordLockEverywhere(const TableRef& table, RowId id) {
  auto it = recordLocks_.find(keyOf(table, id));
  if (it == recordLocks_.end()) return;
  recordLocks_.erase(it);
  endLock(table, id);
}

bool Session::holdsRecordLock(const TableRef& table, RowId id, std::uint64_t generation) const {
  auto it = recordLocks_.find(keyOf(table, id));
  return it != recordLocks_.end() && it->second.generation == generation;
}

StatusOr<bool> Session::probeRecordLock(const TableRef& table, RowId id) {
  // The session's own holds are answered from the map, without a call to the store.
  if (recordLocks_.count(keyOf(table, id))) return true;
  return table.store->probeRecordLock(table.name, id);
}

Status Session::beginTableUse(const TableRef& table) {
  int& uses = tableUses_[keyOf(table, 0)];
  if (uses == 0) {
    Status s = table.store->beginTableUse(table.name);
    if (!s) {
      // Removed because claimTableExclusive reads any entry as an open cursor.
      tableUses_.erase(keyOf(table, 0));
      // From this call a locked status means that the table itself is claimed, so it is reported
      // as kTableInUse.
      if (s.code() == kRecordLocked) {
        return Status::error(
            kTableInUse, "Table " + table.name + " is being deleted or replaced by another user");
      }
      return s;
    }
  }
  ++uses;
  return Status::ok();
}

void Session::endTableUse(const TableRef& table) {
  auto it = tableUses_.find(keyOf(table, 0));
  if (it == tableUses_.end()) return;
  if (--it->second == 0) {
    table.store->endTableUse(table.name);
    tableUses_.erase(it);
  }
}

Status Session::claimTableExclusive(const TableRef& table) {
  // Cursors of this session are found in the map; the store call below answers for the others.
  if (tableUses_.count(keyOf(table, 0))) {
    return Status::error(kTableInUse, "Table " + table.name + " is in use: a cursor is open on it");
  }
  return table.store->claimTableExclusive(table.name);
}

void Session::releaseTableExclusive(const TableRef& table) {
  table.store->releaseTableExclusive(table.name);
}

}  // namespace host
