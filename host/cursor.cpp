#include "host/cursor.h"

#include "host/view_read.h"

namespace host {

Cursor::~Cursor() { closeNow(); }

Status Cursor::refusal(int code, std::string message) const {
  return Status::error(code, std::move(message)).concerningTable(table_.name);
}

Status Cursor::recordRefusal(int code, std::string message) {
  return refusal(code, std::move(message)).concerningRecord(recordKey());
}

Status Cursor::requireOpen() const {
  if (!isOpen()) return Status::error(kNoSuchTable, "The cursor is not open on a table");
  return Status::ok();
}

Status Cursor::requireRecord() const {
  HOST_RETURN_IF_ERROR(requireOpen());
  if (!hasRecord_)
    return refusal(kNoCurrentRecord, "Table " + table_.name + " has no current record");
  return Status::ok();
}

Status Cursor::requireEdit() const {
  HOST_RETURN_IF_ERROR(requireOpen());
  if (!editMode_) return refusal(kNotInEditMode, "Table " + table_.name + " is not in edit mode");
  return Status::ok();
}

std::string Cursor::recordKey() {
  // A record that can no longer be read is named by its table alone.
  if (!completeRecord().isOk()) return {};
  if (!schema_ || schema_->keyFields == 0 || buffer_.empty()) return {};
  std::string key;
  for (int i = 0; i < schema_->keyFields; ++i) {
    if (i) key += ", ";
    key += buffer_[static_cast<std::size_t>(i)].toString();
  }
  return key;
}

std::string Cursor::describeRecord() {
  const std::string key = recordKey();
  return key.empty() ? table_.name : table_.name + " record " + key;
}

std::vector<int> Cursor::effectiveOrder() const {
  return view_.order.empty() ? schema_->keyOrder() : view_.order;
}

std::optional<RowId> Cursor::recordId() const {
  if (!hasRecord_ || !stored_) return std::nullopt;
  return stored_->id;
}

StoredRow Cursor::currentAsRow() const { return StoredRow{stored_ ? stored_->id : 0, buffer_}; }

Status Cursor::completeRecord() {
  if (!partial_ || !stored_) return Status::ok();
  HOST_ASSIGN_OR_RETURN(std::optional<StoredRow> full, table_.store->fetch(*schema_, stored_->id));
  if (!full)
    return refusal(kRecordNotFound, "A record of " + table_.name + " was deleted by another user");
  partial_ = false;
  ++completions_;
  buffer_ = full->values;
  stored_ = std::move(full);
  return Status::ok();
}

void Cursor::setCurrent(std::optional<StoredRow> row) {
  if (!row) {
    stored_.reset();
    buffer_.clear();
    hasRecord_ = false;
    partial_ = isNew_ = modified_ = locked_ = atViewStart_ = false;
    return;
  }
  stored_ = std::move(row);
  showStored();
}

void Cursor::takeCurrent(StoredRow& row) {
  if (!stored_) {
    stored_ = std::move(row);
  } else {
    std::swap(stored_->id, row.id);
    stored_->values.swap(row.values);
  }
  showStored();
}

void Cursor::copyCurrent(const StoredRow& row, const std::vector<std::size_t>& taken) {
  // Only the fields a read from the view's index gives are taken, whatever else the row
  // holds: the record is partial, as one a scan reads from the store. The buffer is written in
  // the same pass (showStored's copy would be a second one); the fields left out cost a test
  // where they are blank already.
  if (!stored_) stored_.emplace();
  stored_->id = row.id;
  std::vector<Value>& values = stored_->values;
  const std::size_t width = schema_->fields.size();
  values.resize(width);
  buffer_.resize(width);
  const bool whole = row.values.size() == width;
  for (std::size_t i = 0; i < width; ++i) {
    if (whole && partialFields_[i]) continue;
    if (!values[i].isBlank()) values[i] = Value::blank();
    if (!buffer_[i].isBlank()) buffer_[i] = Value::blank();
  }
  if (whole) {
    for (const std::size_t f : taken) {
      values[f] = row.values[f];
      buffer_[f] = row.values[f];
    }
  }
  markShown();
  partial_ = true;
}

const std::vector<StoredRow>* Cursor::heldRowsStillTrue() {
  if (!held_ || !held_->rows || !view_.tests.empty()) return nullptr;
  // A store that cannot say is read, and tells its own failure there.
  const StatusOr<TableStore::TableChanges> now = table_.store->tableChanges(table_.name);
  if (!now || !now->known || !held_->asOf.known || *now != held_->asOf) return nullptr;
  return held_->rows.get();
}

void Cursor::showStored() {
  // Assigned field by field, not rebuilt, so that a scan reuses the buffer's storage record
  // after record; blank fields (all but a few in a record read from an index) cost a test.
  const std::vector<Value>& values = stored_->values;
  buffer_.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].isBlank() || !buffer_[i].isBlank()) buffer_[i] = values[i];
  }
  markShown();
}

void Cursor::markShown() {
  hasRecord_ = true;
  readInTransaction_ = table_.store->exclusiveTransaction();
  // Asked for only inside such a transaction; a scan's records are set current by the
  // thousand.
  writesWhenRead_ = readInTransaction_ != 0 ? session_->writesTo(table_) : 0;
  partial_ = isNew_ = modified_ = locked_ = atViewStart_ = false;
}

StatusOr<bool> Cursor::seek(Seek how, const StoredRow* from) {
  std::vector<StoredRow> rows;
  // Inside a transaction that keeps other writers out, a store whose every read is a round
  // trip gives the view's first record with those after it, which a delete loop goes on to
  // without asking again.
  const std::uint64_t transaction = table_.store->exclusiveTransaction();
  const bool ahead = how == Seek::kFirst && transaction != 0 && view_.tests.empty() &&
                     table_.store->readsAreRoundTrips();
  const std::size_t limit = ahead ? kFirstDeleteBatch : 1;
  HOST_RETURN_IF_ERROR(readView(*table_.store, *schema_, view_, how, from, limit, rows));
  if (rows.empty()) return false;
  setCurrent(std::move(rows.front()));
  atViewStart_ = how == Seek::kFirst && readInTransaction_ != 0;
  if (ahead) {
    deleteAheadEnded_ = rows.size() < limit;
    deleteAhead_.assign(std::make_move_iterator(rows.begin() + 1),
                        std::make_move_iterator(rows.end()));
    deleteAheadComplete_ = true;
    deleteAheadWhole_ = false;
    deleteAheadCompletions_ = completions_;
    deleteBatch_ = 8 * limit;
    deleteAheadAfter_ = stored_->id;
    deleteAheadWrites_ = session_->writesTo(table_);
    deleteAheadTransaction_ = transaction;
  }
  return true;
}

Status Cursor::openTable(std::string_view tableName) {
  HOST_ASSIGN_OR_RETURN(TableRef ref, session_->resolve(tableName));
  HOST_ASSIGN_OR_RETURN(std::optional<TableSchema> schema, ref.store->findTable(ref.name));
  if (!schema) {
    return Status::error(kNoSuchTable, "Table " + std::string(tableName) + " does not exist in " +
                                           ref.store->location())
        .concerningTable(ref.name);
  }
  HOST_RETURN_IF_ERROR(session_->beginTableUse(ref));
  closeNow();
  ref.name = schema->name;
  table_ = std::move(ref);
  schema_ = std::move(schema);
  view_ = ViewSpec{};
  emptyInTransaction_ = 0;
  held_.reset();
  deleteAhead_.clear();
  lastField_.clear();
  lastFieldIndex_ = -1;
  editMode_ = false;
  setCurrent(std::nullopt);
  return Status::ok();
}

void Cursor::closeNow() {
  if (!isOpen()) return;
  releaseLock();
  session_->endTableUse(table_);
  held_.reset();
  schema_.reset();
  setCurrent(std::nullopt);
  returnTo_.reset();
  editMode_ = false;
}

Status Cursor::open(std::string_view tableName) {
  HOST_RETURN_IF_ERROR(openTable(tableName));
  return seek(Seek::kFirst, nullptr).status();
}

Status Cursor::openView(std::string_view tableName, const ViewSpec& view, std::optional<RowId> at) {
  HOST_RETURN_IF_ERROR(openTable(tableName));
  view_ = view;
  emptyInTransaction_ = 0;
  if (at) {
    HOST_ASSIGN_OR_RETURN(std::optional<StoredRow> row, table_.store->fetch(*schema_, *at));
    if (row && viewShows(view_, *row)) {
      setCurrent(std::move(row));
      return Status::ok();
    }
    if (row) {
      // Only a record the view shows may become current: where the record's fields cannot
      // tell, the store finds it in the view.
      HOST_ASSIGN_OR_RETURN(const bool found, seek(Seek::kAtOrAfter, &*row));
      if (found && stored_->id == *at) return Status::ok();
    }
  }
  return seek(Seek::kFirst, nullptr).status();
}

Status Cursor::attach(const Cursor& other) {
  HOST_RETURN_IF_ERROR(other.requireOpen());
  const std::string name =
      other.table_.isPrivate ? std::string(kPrivateAlias) + other.table_.name : other.table_.name;
  return openView(name, other.view_, other.recordId());
}

Status Cursor::dropGenFilter() {
  HOST_RETURN_IF_ERROR(requireOpen());
  // A filter may have hidden every record, leaving none current: the wider view is read
  // afresh, so that the records it now shows are reached from its first.
  ViewSpec wider = view_;
  wider.filter.clear();
  wider.tests.clear();
  return setView(wider);
}

Status Cursor::close() {
  if (!isOpen()) return Status::ok();
  if (editMode_) HOST_RETURN_IF_ERROR(leave());
  closeNow();
  return Status::ok();
}

Status Cursor::edit() {
  HOST_RETURN_IF_ERROR(requireOpen());
  editMode_ = true;
  return Status::ok();
}

Status Cursor::endEdit() {
  HOST_RETURN_IF_ERROR(requireOpen());
  HOST_RETURN_IF_ERROR(leave());
  editMode_ = false;
  return Status::ok();
}

Status Cursor::cancelEdit() {
  HOST_RETURN_IF_ERROR(requireOpen());
  if (isNew_) {
    discardNew();
  } else if (hasRecord_) {
    buffer_ = stored_->values;
    modified_ = false;
    releaseLock();
  }
  editMode_ = false;
  return Status::ok();
}

void Cursor::releaseLock() {
  if (locked_ && stored_) session_->releaseRecordLock(table_, stored_->id, lockGeneration_);
  locked_ = false;
}

void Cursor::releaseLockEverywhere() {
  if (locked_ && stored_) session_->releaseRecordLockEverywhere(table_, stored_->id);
  locked_ = false;
}

bool Cursor::holdsLock() const {
  if (!locked_) return false;
  if (isNew_ || !stored_) return true;
  return session_->holdsRecordLock(table_, stored_->id, lockGeneration_);
}

void Cursor::discardNew() {
  // Back to the record that was current before the insert, if it is still there.
  std::optional<StoredRow> back = std::move(returnTo_);
  returnTo_.reset();
  setCurrent(std::nullopt);
  const StatusOr<bool> found = back ? seek(Seek::kAtOrAfter, &*back) : StatusOr<bool>(false);
  if (!found.isOk() || !*found) (void)seek(Seek::kFirst, nullptr);
}

Status Cursor::leave() {
  if (!hasRecord_) return Status::ok();
  if (isNew_ && !modified_) {
    discardNew();
    return Status::ok();
  }
  if (isNew_ || modified_) HOST_RETURN_IF_ERROR(post());
  releaseLock();
  return Status::ok();
}

Status Cursor::post(LockNew lockNew, Release release) {
  HOST_RETURN_IF_ERROR(requireRecord());
  if (!isNew_ && !modified_) return Status::ok();
  HOST_RETURN_IF_ERROR(requireEdit());
  for (int i = 0; i < schema_->keyFields; ++i) {
    if (buffer_[static_cast<std::size_t>(i)].isBlank()) {
      return refusal(kBlankKey, "Cannot post to " + table_.name + ": key field " +
                                    schema_->fields[static_cast<std::size_t>(i)].name +
                                    " is blank");
    }
  }
  if (isNew_) {
    bool lockTaken = false;
    RowId id = 0;
    std::function<Status(RowId)> lockBeforeCommit;
    if (lockNew == LockNew::kTake) {
      lockBeforeCommit = [&](RowId newId) {
        HOST_ASSIGN_OR_RETURN(lockGeneration_, session_->acquireRecordLock(table_, newId));
        lockTaken = true;
        id = newId;
        return Status::ok();
      };
    }
    StatusOr<RowId> inserted = table_.store->insert(*schema_, buffer_, lockBeforeCommit);
    if (!inserted) {
      if (lockTaken) session_->releaseRecordLock(table_, id, lockGeneration_);
      return std::move(inserted).status();
    }
    id = *inserted;
    session_->noteWrite(table_);
    stored_ = StoredRow{id, buffer_};
    isNew_ = false;
    modified_ = false;
    locked_ = lockTaken;
    returnTo_.reset();
    return Status::ok();
  }
  if (release == Release::kWithWrite && locked_) {
    HOST_RETURN_IF_ERROR(
        session_->updateAndReleaseEverywhere(table_, *schema_, stored_->id, buffer_));
    locked_ = false;
  } else {
    HOST_RETURN_IF_ERROR(table_.store->update(*schema_, stored_->id, buffer_));
  }
  session_->noteWrite(table_);
  stored_->values = buffer_;
  modified_ = false;
  return Status::ok();
}

Status Cursor::lockCurrent(Refresh refresh) {
  HOST_RETURN_IF_ERROR(requireRecord());
  if (refresh == Refresh::kRead) HOST_RETURN_IF_ERROR(completeRecord());
  if (isNew_ || holdsLock()) return Status::ok();
  locked_ = false;  // a hold ended for the whole session is taken afresh
  // Another user may have changed the record since it was read: the fresh values are shown,
  // read with the lock's taking.
  std::optional<StoredRow> fresh;
  Status s = Status::ok();
  if (refresh == Refresh::kRead) {
    StatusOr<HeldRecord> held = session_->acquireRecordLockAndRead(table_, *schema_, stored_->id);
    if (held) {
      lockGeneration_ = held->generation;
      fresh = std::move(held->fresh);
    }
    s = std::move(held).status();
  } else {
    StatusOr<std::uint64_t> generation = session_->acquireRecordLock(table_, stored_->id);
    if (generation) lockGeneration_ = *generation;
    s = std::move(generation).status();
  }
  if (!s) {
    if (s.code() == kRecordLocked)
      return heldByTheSame(
          recordRefusal(kRecordLocked, describeRecord() + " is locked by another user"), s);
    return s;
  }
  locked_ = true;
  if (refresh == Refresh::kSkip) return Status::ok();
  if (!fresh) s = recordRefusal(kRecordNotFound, describeRecord() + " was deleted by another user");
  if (!s) {
    releaseLock();
    return s;
  }
  if (!modified_) buffer_ = fresh->values;
  stored_ = std::move(fresh);
  return Status::ok();
}

Status Cursor::insertRecord() {
  HOST_RETURN_IF_ERROR(requireEdit());
  HOST_RETURN_IF_ERROR(leave());
  // Going back needs only the order fields, which a partial record holds: its other fields
  // are not read, and one another user deleted meanwhile is no reason to refuse the insert.
  returnTo_ = std::move(stored_);
  partial_ = false;
  hasRecord_ = true;
  stored_.reset();
  buffer_.assign(schema_->fields.size(), Value::blank());
  isNew_ = true;
  modified_ = false;
  locked_ = true;
  return Status::ok();
}

Status Cursor::postRecord() { return post(); }

Status Cursor::unlockRecord() {
  HOST_RETURN_IF_ERROR(post(LockNew::kSkip, Release::kWithWrite));
  releaseLockEverywhere();
  return Status::ok();
}

Status Cursor::lockRecord() { return lockCurrent(); }

StatusOr<bool> Cursor::probeLock() {
  HOST_RETURN_IF_ERROR(requireRecord());
  if (isNew_) return true;
  return session_->probeRecordLock(table_, stored_->id);
}

bool Cursor::recordStatus(std::string_view status) const {
  if (!hasRecord_) return equalsIgnoreCase(status, "New") && isOpen();
  if (equalsIgnoreCase(status, "Locked")) return holdsLock();
  if (equalsIgnoreCase(status, "New")) return isNew_;
  if (equalsIgnoreCase(status, "Modified")) return modified_;
  return false;
}

Status Cursor::deleteRecord() {
  HOST_RETURN_IF_ERROR(requireEdit());
  HOST_RETURN_IF_ERROR(requireRecord());
  if (isNew_) {
    discardNew();
    return Status::ok();
  }
  HOST_RETURN_IF_ERROR(requireNotHeldByOther());
  const StoredRow gone = *stored_;
  // Read under the transaction that still keeps other writers out, and written by nobody
  // since: the record is still there, and the store may put its delete off.
  const std::uint64_t transaction = table_.store->exclusiveTransaction();
  const bool known = transaction != 0 && readInTransaction_ == transaction &&
                     writesWhenRead_ == session_->writesTo(table_);
  const bool goneFirst = known && atViewStart_;
  if (transaction == 0 && view_.tests.empty()) {
    // A lone delete: the record goes, and the one to go on to comes, in one step of the store.
    std::vector<StoredRow> rows;
    HOST_RETURN_IF_ERROR(
        table_.store->removeAndReadAfterElseBefore(*schema_, gone.id, view_, gone, 1, rows)
            .status());
    session_->noteWrite(table_);
    releaseLockEverywhere();
    deleteAhead_.clear();
    setCurrent(rows.empty() ? std::nullopt : std::optional<StoredRow>(std::move(rows.front())));
    return Status::ok();
  }
  const Status removed = known ? table_.store->removeKnown(*schema_, gone.id)
                               : table_.store->remove(*schema_, gone.id);
  HOST_RETURN_IF_ERROR(removed);
  session_->noteWrite(table_);
  releaseLockEverywhere();
  setCurrent(std::nullopt);
  return moveAfterDeleted(gone, goneFirst);
}

Status Cursor::requireNotHeldByOther() {
  // The store's delete says when another user deleted the record first.
  if (holdsLock() || table_.store->exclusiveTransaction() == 0) return lockCurrent(Refresh::kSkip);
  // A lock taken now would end before the delete commits, so asking whether another user
  // holds the record guards the delete as well, at half the cost.
  HOST_ASSIGN_OR_RETURN(const bool heldByOther,
                        table_.store->probeRecordLock(table_.name, stored_->id));
  if (heldByOther)
    return recordRefusal(kRecordLocked, describeRecord() + " is locked by another user");
  return Status::ok();
}

Status Cursor::moveAfterDeleted(const StoredRow& gone, bool goneFirst) {
  constexpr std::size_t kFirstBatch = kFirstDeleteBatch, kLargestBatch = 512,
                        kLargestRoundTripBatch = 4096;
  const std::uint64_t transaction = table_.store->exclusiveTransaction();
  const bool aheadStillTrue = transaction != 0 && transaction == deleteAheadTransaction_ &&
                              gone.id == deleteAheadAfter_ &&
                              session_->writesTo(table_) == deleteAheadWrites_ + 1;
  if (!aheadStillTrue) {
    deleteAhead_.clear();
    deleteAheadComplete_ = true;
    deleteAheadWhole_ = false;
    deleteAheadEnded_ = false;
    // Outside such a transaction what is read ahead could be stale by the next delete.
    deleteBatch_ = transaction != 0 ? kFirstBatch : 1;
  }
  // The batch read last reached the view's end, and nothing but these deletes was written
  // since: there is nothing after.
  const bool nothingAfter = aheadStillTrue && deleteAheadEnded_ && deleteAhead_.empty();
  if (deleteAhead_.empty() && !nothingAfter) {
    std::vector<StoredRow> rows;
    // A delete needs only a record's id and order fields: inside the transaction the records
    // ahead are read from the view's index alone, as a scan reads them, unless the loop has
    // asked for more of those read so (then it wants whole records).
    if (!deleteAheadComplete_ && completions_ != deleteAheadCompletions_) deleteAheadWhole_ = true;
    const bool wholeRecords = transaction == 0 || !view_.tests.empty() || deleteAheadWhole_;
    bool complete = true;
    if (wholeRecords) {
      HOST_RETURN_IF_ERROR(
          readView(*table_.store, *schema_, view_, Seek::kAfter, &gone, deleteBatch_, rows));
    } else {
      HOST_ASSIGN_OR_RETURN(complete, table_.store->readOrderFields(*schema_, view_, Seek::kAfter,
                                                                    &gone, deleteBatch_, rows));
      if (!complete) partialFields_ = orderReadFields(*schema_, view_);
    }
    deleteAheadComplete_ = complete;
    deleteAheadCompletions_ = completions_;
    deleteAheadEnded_ = transaction != 0 && rows.size() < deleteBatch_;
    deleteAhead_.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    // A store whose reads are round trips is read ahead in batches that grow faster, to a
    // larger bound: each batch costs it an exchange.
    const bool roundTrips = table_.store->readsAreRoundTrips();
    deleteBatch_ = std::min(deleteBatch_ * (roundTrips ? 8 : 2),
                            roundTrips ? kLargestRoundTripBatch : kLargestBatch);
  }
  if (deleteAhead_.empty()) {
    // Nothing after the record deleted and nothing before it (it was the first): the view is
    // empty, and stays so while the transaction keeps other users' writes out and this
    // session writes nothing more to the table (a delete loop's last look at it).
    bool before = false;
    if (!goneFirst) {
      HOST_ASSIGN_OR_RETURN(before, seek(Seek::kBefore, &gone));
    }
    if (!before) noteEmpty();
    return Status::ok();
  }
  setCurrent(std::move(deleteAhead_.front()));
  atViewStart_ = goneFirst;
  partial_ = !deleteAheadComplete_;
  deleteAhead_.pop_front();
  deleteAheadAfter_ = stored_->id;
  deleteAheadWrites_ = session_->writesTo(table_);
  deleteAheadTransaction_ = transaction;
  return Status::ok();
}

Status Cursor::qLocate(const std::vector<Value>& key) {
  HOST_RETURN_IF_ERROR(requireOpen());
  const std::vector<int> order = effectiveOrder();
  if (order.empty() || key.empty() || key.size() > order.size())
    return refusal(kRecordNotFound, "Table " + table_.name + " cannot be searched by that key");
  StoredRow probe{0, std::vector<Value>(schema_->fields.size())};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const FieldDef& field = schema_->fields[static_cast<std::size_t>(order[i])];
    Value v = key[i];
    HOST_RETURN_IF_ERROR(fitValue(field.type, field.name, v));
    probe.values[static_cast<std::size_t>(order[i])] = std::move(v);
  }
  HOST_RETURN_IF_ERROR(leave());
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(readView(*table_.store, *schema_, view_, Seek::kAtOrAfter, &probe, 1, rows));
  bool match = !rows.empty();
  for (std::size_t i = 0; match && i < key.size(); ++i) {
    const auto f = static_cast<std::size_t>(order[i]);
    match = rows.front().values[f] == probe.values[f];
  }
  if (!match) {
    std::string shown;
    for (std::size_t i = 0; i < key.size(); ++i)
      shown += (i ? ", " : "") + probe.values[static_cast<std::size_t>(order[i])].toString();
    return refusal(kRecordNotFound, "Table " + table_.name + " has no record with key " + shown)
        .concerningRecord(shown);
  }
  setCurrent(std::move(rows.front()));
  return Status::ok();
}

Status Cursor::copyRecord(Cursor& other) {
  HOST_RETURN_IF_ERROR(requireEdit());
  HOST_RETURN_IF_ERROR(requireRecord());
  HOST_RETURN_IF_ERROR(other.requireRecord());
  const auto& mine = schema_->fields;
  const auto& theirs = other.schema_->fields;
  bool same = mine.size() == theirs.size();
  for (std::size_t i = 0; same && i < mine.size(); ++i) same = mine[i].type == theirs[i].type;
  if (!same) {
    return refusal(kStructureMismatch, "Cannot copy a record of " + other.table_.name + " into " +
                                           table_.name + ": their fields differ");
  }
  HOST_RETURN_IF_ERROR(lockCurrent());
  HOST_RETURN_IF_ERROR(other.completeRecord());
  buffer_ = other.buffer_;
  modified_ = true;
  return Status::ok();
}

StatusOr<bool> Cursor::isEmpty() {
  HOST_RETURN_IF_ERROR(requireOpen());
  // A record read in the transaction that still keeps other users' writes out, with no write
  // of this session to the table since, is still there.
  if (hasRecord_ && !isNew_ && stored_ && readInTransaction_ != 0 &&
      readInTransaction_ == table_.store->exclusiveTransaction() &&
      writesWhenRead_ == session_->writesTo(table_))
    return false;
  if ((!hasRecord_ || isNew_) && emptyInTransaction_ != 0 &&
      emptyInTransaction_ == table_.store->exclusiveTransaction() &&
      writesWhenEmpty_ == session_->writesTo(table_))
    return true;
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(readView(*table_.store, *schema_, view_, Seek::kFirst, nullptr, 1, rows));
  if (rows.empty()) noteEmpty();
  return rows.empty();
}

void Cursor::noteEmpty() {
  emptyInTransaction_ = table_.store->exclusiveTransaction();
  writesWhenEmpty_ = emptyInTransaction_ != 0 ? session_->writesTo(table_) : 0;
}

StatusOr<std::int64_t> Cursor::nRecords() {
  HOST_RETURN_IF_ERROR(requireOpen());
  return countView(*table_.store, *schema_, view_);
}

std::string Cursor::tableName() const { return isOpen() ? table_.name : std::string(); }

int Cursor::fieldIndex(std::string_view field) const {
  // A scan's body asks for the same field record after record.
  if (field != lastField_) {
    lastField_ = std::string(field);
    lastFieldIndex_ = schema_->fieldIndex(field);
  }
  return lastFieldIndex_;
}

const Value* Cursor::readField(std::string_view field) {
  if (!isOpen() || !hasRecord_) return nullptr;
  const int index = fieldIndex(field);
  if (index < 0 || (partial_ && !partialFields_[static_cast<std::size_t>(index)])) return nullptr;
  return &buffer_[static_cast<std::size_t>(index)];
}

StatusOr<Value> Cursor::fieldValue(std::string_view field) {
  // A scan's body asks record after record: the refusal's Status is made only when there is one.
  if (!isOpen() || !hasRecord_) return requireRecord();
  const int index = fieldIndex(field);
  if (index < 0)
    return refusal(kUnknownField, "Table " + table_.name + " has no field " + std::string(field));
  if (partial_ && !partialFields_[static_cast<std::size_t>(index)])
    HOST_RETURN_IF_ERROR(completeRecord());
  return buffer_[static_cast<std::size_t>(index)];
}

Status Cursor::setFieldValue(std::string_view field, Value value) {
  HOST_RETURN_IF_ERROR(requireEdit());
  HOST_RETURN_IF_ERROR(requireRecord());
  const int index = schema_->fieldIndex(field);
  if (index < 0)
    return refusal(kUnknownField, "Table " + table_.name + " has no field " + std::string(field));
  const FieldDef& def = schema_->fields[static_cast<std::size_t>(index)];
  HOST_RETURN_IF_ERROR(fitValue(def.type, table_.name + "." + def.name, value));
  HOST_RETURN_IF_ERROR(lockCurrent());
  buffer_[static_cast<std::size_t>(index)] = std::move(value);
  modified_ = true;
  return Status::ok();
}

StatusOr<Cursor::ScanEnd> Cursor::scan(const std::function<bool()>& body) {
  // Records are read ahead in batches that double in size, so that a long scan costs a few
  // reads and a short one (or one whose body writes) reads little it does not use.
  constexpr std::size_t kFirstBatch = 64, kLargestBatch = 4096;
  std::size_t batch = kFirstBatch;
  const bool roundTrips = table_.store->readsAreRoundTrips();
  HOST_RETURN_IF_ERROR(requireOpen());
  HOST_RETURN_IF_ERROR(leave());
  // The rows a display object holds of the view serve while they are what the store holds;
  // from a write of the body on, or once the body asks for more fields than they have, the
  // scan reads the store from the record visited.
  const std::vector<StoredRow>* held = heldRowsStillTrue();
  std::size_t heldNext = 0;
  // Records come from the view's index alone while the body asks only for the fields it
  // holds; once it asks for more, the rest of the scan reads whole records.
  bool wholeRecords = !view_.tests.empty();
  partialFields_ = orderReadFields(*schema_, view_);
  std::vector<std::size_t> orderFields;
  for (std::size_t f = 0; f < partialFields_.size(); ++f)
    if (partialFields_[f]) orderFields.push_back(f);
  if (held) {
    if (held->empty()) return ScanEnd::kAll;
    copyCurrent(held->front(), orderFields);
    heldNext = 1;
  } else {
    HOST_RETURN_IF_ERROR(seek(Seek::kFirst, nullptr).status());
  }
  std::vector<StoredRow> ahead;
  bool aheadComplete = true;
  std::size_t next = 0;
  std::uint64_t writesSeen = 0, allWritesSeen = 0;
  if (held) {
    writesSeen = session_->writesTo(table_);
    allWritesSeen = session_->writes();
  }
  // The latest read came back short of its batch: the view ended there, and nothing written
  // since, reading on would find what another user added meanwhile, which a scan may miss.
  bool ended = false;
  // Where to go on from: the record visited, its order fields being all a seek needs. While
  // the held rows serve, that is the held row itself, taken only when the store is read. A
  // text field that a condition fixes holds the condition's text in every record of the view
  // (as readOrderFields fills it in), so it is set once rather than copied record by record.
  StoredRow visited{0, std::vector<Value>(schema_->fields.size())};
  std::vector<std::size_t> visitedFields;
  for (const std::size_t f : orderFields) {
    const Value* fixed = nullptr;
    for (const auto* list : {&view_.restriction, &view_.filter})
      for (const Condition& c : *list)
        if (static_cast<std::size_t>(c.field) == f && c.value.isText() &&
            schema_->fields[f].type.kind == FieldKind::kAlpha)
          fixed = &c.value;
    if (fixed) {
      visited.values[f] = *fixed;
    } else {
      visitedFields.push_back(f);
    }
  }
  while (hasRecord_ && !isNew_) {
    if (!held) {
      visited.id = stored_ ? stored_->id : 0;
      for (const std::size_t f : visitedFields) visited.values[f] = buffer_[f];
    }
    const std::uint64_t completionsBefore = completions_;
    if (!body()) return ScanEnd::kStopped;
    if (completions_ != completionsBefore && !wholeRecords) {
      // The body wants whole records: the rest of the batch is read again whole, rather than
      // fetched record by record.
      wholeRecords = true;
      next = ahead.size();
      ended = false;
    }
    HOST_RETURN_IF_ERROR(leave());
    // Go on from the record visited, wherever the body left the cursor: with the records read
    // ahead while nothing has been written to the table since, else read afresh from there.
    const bool wrote =
        session_->writes() != allWritesSeen && session_->writesTo(table_) != writesSeen;
    if (held && !wrote && !wholeRecords) {
      if (heldNext >= held->size()) break;
      copyCurrent((*held)[heldNext++], orderFields);
      continue;
    }
    if (held) {
      const StoredRow& last = (*held)[heldNext - 1];
      visited.id = last.id;
      for (const std::size_t f : orderFields)
        if (f < last.values.size()) visited.values[f] = last.values[f];
      held = nullptr;
    }
    if ((next >= ahead.size() && !ended) || wrote) {
      if (next < ahead.size()) batch = kFirstBatch;  // a write made the batch stale
      // The read replaces the batch, in the storage of the records already visited.
      next = 0;
      if (wholeRecords) {
        HOST_RETURN_IF_ERROR(
            readView(*table_.store, *schema_, view_, Seek::kAfter, &visited, batch, ahead));
        aheadComplete = true;
      } else {
        HOST_ASSIGN_OR_RETURN(
            aheadComplete,
            table_.store->readOrderFields(*schema_, view_, Seek::kAfter, &visited, batch, ahead));
      }
      ended = ahead.size() < batch;
      // Each batch costs a store whose reads are round trips an exchange: grown faster there.
      batch = std::min(batch * (roundTrips ? 8 : 2), kLargestBatch);
      writesSeen = session_->writesTo(table_);
      allWritesSeen = session_->writes();
    }
    if (next >= ahead.size()) break;
    takeCurrent(ahead[next++]);
    partial_ = !aheadComplete;
  }
  return ScanEnd::kAll;
}

Status Cursor::home() {
  HOST_RETURN_IF_ERROR(requireOpen());
  HOST_RETURN_IF_ERROR(leave());
  return seek(Seek::kFirst, nullptr).status();
}

Status Cursor::end() {
  HOST_RETURN_IF_ERROR(requireOpen());
  HOST_RETURN_IF_ERROR(leave());
  return seek(Seek::kLast, nullptr).status();
}

Status Cursor::nextRecord() { return step(Seek::kAfter, "At the end of table "); }

Status Cursor::priorRecord() { return step(Seek::kBefore, "At the start of table "); }

Status Cursor::step(Seek how, const char* atEdge) {
  HOST_RETURN_IF_ERROR(requireRecord());
  HOST_RETURN_IF_ERROR(leave());
  if (!hasRecord_) return refusal(kRecordNotFound, "Table " + table_.name + " has no records");
  const StoredRow from = currentAsRow();
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(readView(*table_.store, *schema_, view_, how, &from, 1, rows));
  if (rows.empty()) return refusal(kRecordNotFound, atEdge + table_.name);
  setCurrent(std::move(rows.front()));
  return Status::ok();
}

Status Cursor::initField(std::string_view field, Value value) {
  HOST_RETURN_IF_ERROR(requireRecord());
  const int index = schema_->fieldIndex(field);
  if (index < 0)
    return refusal(kUnknownField, "Table " + table_.name + " has no field " + std::string(field));
  if (!isNew_)
    return refusal(kNotAllowed, "Only a new record of " + table_.name + " can be filled this way");
  const FieldDef& def = schema_->fields[static_cast<std::size_t>(index)];
  HOST_RETURN_IF_ERROR(fitValue(def.type, table_.name + "." + def.name, value));
  buffer_[static_cast<std::size_t>(index)] = std::move(value);
  return Status::ok();
}

Status Cursor::cancelRecord() {
  HOST_RETURN_IF_ERROR(requireRecord());
  if (isNew_) {
    discardNew();
  } else {
    buffer_ = stored_->values;
    modified_ = false;
  }
  return Status::ok();
}

Status Cursor::moveToRecord(RowId id) {
  HOST_RETURN_IF_ERROR(requireOpen());
  if (stored_ && hasRecord_ && !isNew_ && stored_->id == id) return Status::ok();
  HOST_ASSIGN_OR_RETURN(std::optional<StoredRow> row, table_.store->fetch(*schema_, id));
  if (!row)
    return refusal(kRecordNotFound,
                   "The record of " + table_.name + " was deleted by another user");
  HOST_RETURN_IF_ERROR(leave());
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(readView(*table_.store, *schema_, view_, Seek::kAtOrAfter, &*row, 1, rows));
  if (rows.empty() || rows.front().id != id)
    return refusal(kRecordNotFound, "The record of " + table_.name + " is not in view");
  setCurrent(std::move(rows.front()));
  return Status::ok();
}

Status Cursor::resync() {
  HOST_RETURN_IF_ERROR(requireOpen());
  if (!hasRecord_ || isNew_ || modified_ || !stored_) return Status::ok();
  HOST_ASSIGN_OR_RETURN(std::optional<StoredRow> fresh, table_.store->fetch(*schema_, stored_->id));
  if (fresh) {
    partial_ = false;
    buffer_ = fresh->values;
    stored_ = std::move(fresh);
    return Status::ok();
  }
  const StoredRow gone = *stored_;
  releaseLock();
  setCurrent(std::nullopt);
  HOST_ASSIGN_OR_RETURN(const bool found, seek(Seek::kAtOrAfter, &gone));
  if (!found) HOST_RETURN_IF_ERROR(seek(Seek::kBefore, &gone).status());
  return Status::ok();
}

Status Cursor::setView(const ViewSpec& view) {
  HOST_RETURN_IF_ERROR(requireOpen());
  HOST_RETURN_IF_ERROR(leave());
  view_ = view;
  emptyInTransaction_ = 0;
  held_.reset();
  deleteAhead_.clear();
  setCurrent(std::nullopt);
  return seek(Seek::kFirst, nullptr).status();
}

}  // namespace host
