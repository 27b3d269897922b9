#include "host/tcursor.h"

#include "host/table.h"
#include "host/view_read.h"

namespace host {

TCursor::~TCursor() { closeNow(); }

bool TCursor::report(const Status& status) {
  if (status) {
    session_->errors().noteSuccess();
  } else {
    session_->errors().pushUnlessRepeated(status);
  }
  return status.isOk();
}

Status TCursor::requireOpen() const {
  if (!isOpen()) return Status::error(kNoSuchTable, "The cursor is not open on a table");
  return Status::ok();
}

Status TCursor::requireRecord() const {
  HOST_RETURN_IF_ERROR(requireOpen());
  if (!hasRecord_)
    return Status::error(kNoCurrentRecord, "Table " + table_.name + " has no current record");
  return Status::ok();
}

Status TCursor::requireEdit() const {
  HOST_RETURN_IF_ERROR(requireOpen());
  if (!editMode_)
    return Status::error(kNotInEditMode, "Table " + table_.name + " is not in edit mode");
  return Status::ok();
}

std::string TCursor::describeRecord() const {
  // A record that can no longer be read is named by its table alone.
  if (!completeRecord().isOk()) return table_.name;
  if (!schema_ || schema_->keyFields == 0 || buffer_.empty()) return table_.name;
  std::string key;
  for (int i = 0; i < schema_->keyFields; ++i) {
    if (i) key += ", ";
    key += buffer_[static_cast<std::size_t>(i)].toString();
  }
  return table_.name + " record " + key;
}

std::vector<int> TCursor::effectiveOrder() const {
  return view_.order.empty() ? schema_->keyOrder() : view_.order;
}

std::optional<RowId> TCursor::recordId() const {
  if (!hasRecord_ || !stored_) return std::nullopt;
  return stored_->id;
}

StoredRow TCursor::currentAsRow() const { return StoredRow{stored_ ? stored_->id : 0, buffer_}; }

Status TCursor::completeRecord() const {
  if (!partial_ || !stored_) return Status::ok();
  std::optional<StoredRow> full;
  HOST_RETURN_IF_ERROR(table_.store->fetch(*schema_, stored_->id, full));
  if (!full)
    return Status::error(kRecordNotFound,
                         "A record of " + table_.name + " was deleted by another user");
  partial_ = false;
  ++completions_;
  buffer_ = full->values;
  stored_ = std::move(full);
  return Status::ok();
}

const std::vector<Value>& TCursor::values() const {
  if (Status s = completeRecord(); !s) session_->errors().push(s.code(), s.message());
  return buffer_;
}

void TCursor::setCurrent(std::optional<StoredRow> row) {
  if (!row) {
    stored_.reset();
    buffer_.clear();
    hasRecord_ = false;
    partial_ = isNew_ = modified_ = locked_ = false;
    return;
  }
  stored_ = std::move(row);
  showStored();
}

void TCursor::takeCurrent(StoredRow& row) {
  if (!stored_) {
    stored_ = std::move(row);
  } else {
    std::swap(stored_->id, row.id);
    stored_->values.swap(row.values);
  }
  showStored();
}

void TCursor::showStored() {
  // Assigned field by field, not rebuilt, so that a scan reuses the buffer's storage record
  // after record; blank fields (all but a few in a record read from an index) cost a test.
  const std::vector<Value>& values = stored_->values;
  buffer_.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].isBlank() || !buffer_[i].isBlank()) buffer_[i] = values[i];
  }
  hasRecord_ = true;
  readInTransaction_ = table_.store->exclusiveTransaction();
  // Asked for only inside such a transaction; a scan's records are set current by the
  // thousand.
  writesWhenRead_ = readInTransaction_ != 0 ? session_->writesTo(table_) : 0;
  partial_ = isNew_ = modified_ = locked_ = false;
}

Status TCursor::seek(Seek how, const StoredRow* from, bool& found) {
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(readView(*table_.store, *schema_, view_, how, from, 1, rows));
  found = !rows.empty();
  if (found) setCurrent(std::move(rows.front()));
  return Status::ok();
}

Status TCursor::openTable(std::string_view tableName) {
  TableRef ref;
  HOST_RETURN_IF_ERROR(session_->resolve(tableName, ref));
  std::optional<TableSchema> schema;
  HOST_RETURN_IF_ERROR(ref.store->findTable(ref.name, schema));
  if (!schema) {
    return Status::error(kNoSuchTable, "Table " + std::string(tableName) + " does not exist in " +
                                           ref.store->location());
  }
  HOST_RETURN_IF_ERROR(session_->beginTableUse(ref));
  closeNow();
  ref.name = schema->name;
  table_ = std::move(ref);
  schema_ = std::move(schema);
  view_ = ViewSpec{};
  deleteAhead_.clear();
  lastField_.clear();
  lastFieldIndex_ = -1;
  editMode_ = false;
  setCurrent(std::nullopt);
  return Status::ok();
}

void TCursor::closeNow() {
  if (!isOpen()) return;
  releaseLock();
  session_->endTableUse(table_);
  schema_.reset();
  setCurrent(std::nullopt);
  returnTo_.reset();
  editMode_ = false;
}

bool TCursor::open(std::string_view tableName) {
  if (!report(openTable(tableName))) return false;
  bool found = false;
  return report(seek(Seek::kFirst, nullptr, found));
}

bool TCursor::open(const Table& table) { return open(table.name()); }

bool TCursor::openView(std::string_view tableName, const ViewSpec& view, std::optional<RowId> at) {
  if (!report(openTable(tableName))) return false;
  view_ = view;
  bool found = false;
  if (at) {
    std::optional<StoredRow> row;
    if (!report(table_.store->fetch(*schema_, *at, row))) return false;
    if (row) {
      // Only a record the view shows may become current.
      if (!report(seek(Seek::kAtOrAfter, &*row, found))) return false;
      if (found && stored_->id == *at) return true;
    }
  }
  return report(seek(Seek::kFirst, nullptr, found));
}

bool TCursor::attach(const TCursor& other) {
  if (!report(other.requireOpen())) return false;
  const std::string name =
      other.table_.isPrivate ? std::string(kPrivateAlias) + other.table_.name : other.table_.name;
  return openView(name, other.view_, other.recordId());
}

bool TCursor::dropGenFilter() {
  if (!report(requireOpen())) return false;
  // A filter may have hidden every record, leaving none current: the wider view is read
  // afresh, so that the records it now shows are reached from its first.
  ViewSpec wider = view_;
  wider.filter.clear();
  wider.tests.clear();
  return setView(wider);
}

bool TCursor::close() {
  if (!isOpen()) return true;
  if (editMode_ && !report(leave())) return false;
  closeNow();
  return true;
}

bool TCursor::edit() {
  if (!report(requireOpen())) return false;
  editMode_ = true;
  return true;
}

bool TCursor::endEdit() {
  if (!report(requireOpen())) return false;
  if (!report(leave())) return false;
  editMode_ = false;
  return true;
}

bool TCursor::cancelEdit() {
  if (!report(requireOpen())) return false;
  if (isNew_) {
    discardNew();
  } else if (hasRecord_) {
    buffer_ = stored_->values;
    modified_ = false;
    releaseLock();
  }
  editMode_ = false;
  return true;
}

void TCursor::releaseLock() {
  if (locked_ && stored_) session_->releaseRecordLock(table_, stored_->id, lockGeneration_);
  locked_ = false;
}

void TCursor::releaseLockEverywhere() {
  if (locked_ && stored_) session_->releaseRecordLockEverywhere(table_, stored_->id);
  locked_ = false;
}

bool TCursor::holdsLock() const {
  if (!locked_) return false;
  if (isNew_ || !stored_) return true;
  return session_->holdsRecordLock(table_, stored_->id, lockGeneration_);
}

void TCursor::discardNew() {
  // Back to the record that was current before the insert, if it is still there.
  std::optional<StoredRow> back = std::move(returnTo_);
  returnTo_.reset();
  setCurrent(std::nullopt);
  bool found = false;
  Status s = back ? seek(Seek::kAtOrAfter, &*back, found) : Status::ok();
  if (!s || !found) (void)seek(Seek::kFirst, nullptr, found);
}

Status TCursor::leave() {
  if (!hasRecord_) return Status::ok();
  if (isNew_ && !modified_) {
    discardNew();
    return Status::ok();
  }
  if (isNew_ || modified_) HOST_RETURN_IF_ERROR(post());
  releaseLock();
  return Status::ok();
}

Status TCursor::post(LockNew lockNew, Release release) {
  HOST_RETURN_IF_ERROR(requireRecord());
  if (!isNew_ && !modified_) return Status::ok();
  HOST_RETURN_IF_ERROR(requireEdit());
  for (int i = 0; i < schema_->keyFields; ++i) {
    if (buffer_[static_cast<std::size_t>(i)].isBlank()) {
      return Status::error(kBlankKey, "Cannot post to " + table_.name + ": key field " +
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
        HOST_RETURN_IF_ERROR(session_->acquireRecordLock(table_, newId, &lockGeneration_));
        lockTaken = true;
        id = newId;
        return Status::ok();
      };
    }
    Status s = table_.store->insert(*schema_, buffer_, lockBeforeCommit, id);
    if (!s) {
      if (lockTaken) session_->releaseRecordLock(table_, id, lockGeneration_);
      return s;
    }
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

Status TCursor::lockCurrent(Refresh refresh) {
  HOST_RETURN_IF_ERROR(requireRecord());
  if (refresh == Refresh::kRead) HOST_RETURN_IF_ERROR(completeRecord());
  if (isNew_ || holdsLock()) return Status::ok();
  locked_ = false;  // a hold ended for the whole session is taken afresh
  // Another user may have changed the record since it was read: the fresh values are shown,
  // read with the lock's taking.
  std::optional<StoredRow> fresh;
  Status s = refresh == Refresh::kRead
                 ? session_->acquireRecordLockAndRead(table_, *schema_, stored_->id,
                                                      &lockGeneration_, fresh)
                 : session_->acquireRecordLock(table_, stored_->id, &lockGeneration_);
  if (!s) {
    if (s.code() == kRecordLocked)
      return Status::error(kRecordLocked, describeRecord() + " is locked by another user");
    return s;
  }
  locked_ = true;
  if (refresh == Refresh::kSkip) return Status::ok();
  if (!fresh) s = Status::error(kRecordNotFound, describeRecord() + " was deleted by another user");
  if (!s) {
    releaseLock();
    return s;
  }
  if (!modified_) buffer_ = fresh->values;
  stored_ = std::move(fresh);
  return Status::ok();
}

bool TCursor::insertRecord() {
  if (!report(requireEdit())) return false;
  if (!report(leave())) return false;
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
  return true;
}

bool TCursor::postRecord() { return report(post()); }

bool TCursor::unlockRecord() {
  if (!report(post(LockNew::kSkip, Release::kWithWrite))) return false;
  releaseLockEverywhere();
  return true;
}

bool TCursor::lockRecord() { return report(lockCurrent()); }

bool TCursor::probeLock(bool& held) {
  held = false;
  if (!report(requireRecord())) return false;
  if (isNew_) {
    held = true;
    return true;
  }
  return report(session_->probeRecordLock(table_, stored_->id, held));
}

bool TCursor::recordStatus(std::string_view status) const {
  if (!hasRecord_) return equalsIgnoreCase(status, "New") && isOpen();
  if (equalsIgnoreCase(status, "Locked")) return holdsLock();
  if (equalsIgnoreCase(status, "New")) return isNew_;
  if (equalsIgnoreCase(status, "Modified")) return modified_;
  return false;
}

bool TCursor::deleteRecord() {
  if (!report(requireEdit()) || !report(requireRecord())) return false;
  if (isNew_) {
    discardNew();
    return true;
  }
  if (!report(requireNotHeldByOther())) return false;
  const StoredRow gone = *stored_;
  // Read under the transaction that still keeps other writers out, and written by nobody
  // since: the record is still there, and the store may put its delete off.
  const std::uint64_t transaction = table_.store->exclusiveTransaction();
  const bool known = transaction != 0 && readInTransaction_ == transaction &&
                     writesWhenRead_ == session_->writesTo(table_);
  const Status removed = known ? table_.store->removeKnown(*schema_, gone.id)
                               : table_.store->remove(*schema_, gone.id);
  if (!report(removed)) return false;
  session_->noteWrite(table_);
  releaseLockEverywhere();
  setCurrent(std::nullopt);
  return report(moveAfterDeleted(gone));
}

Status TCursor::requireNotHeldByOther() {
  // The store's delete says when another user deleted the record first.
  if (holdsLock() || table_.store->exclusiveTransaction() == 0) return lockCurrent(Refresh::kSkip);
  // A lock taken now would end before the delete commits, so asking whether another user
  // holds the record guards the delete as well, at half the cost.
  bool heldByOther = false;
  HOST_RETURN_IF_ERROR(table_.store->probeRecordLock(table_.name, stored_->id, heldByOther));
  if (heldByOther)
    return Status::error(kRecordLocked, describeRecord() + " is locked by another user");
  return Status::ok();
}

Status TCursor::moveAfterDeleted(const StoredRow& gone) {
  constexpr std::size_t kFirstBatch = 16, kLargestBatch = 512;
  const std::uint64_t transaction = table_.store->exclusiveTransaction();
  const bool aheadStillTrue = transaction != 0 && transaction == deleteAheadTransaction_ &&
                              gone.id == deleteAheadAfter_ &&
                              session_->writesTo(table_) == deleteAheadWrites_ + 1;
  if (!aheadStillTrue) {
    deleteAhead_.clear();
    deleteAheadComplete_ = true;
    deleteAheadWhole_ = false;
    // Outside such a transaction what is read ahead could be stale by the next delete.
    deleteBatch_ = transaction != 0 ? kFirstBatch : 1;
  }
  if (deleteAhead_.empty()) {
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
      HOST_RETURN_IF_ERROR(table_.store->readOrderFields(*schema_, view_, Seek::kAfter, &gone,
                                                         deleteBatch_, rows, complete));
      if (!complete) partialFields_ = orderReadFields(*schema_, view_);
    }
    deleteAheadComplete_ = complete;
    deleteAheadCompletions_ = completions_;
    deleteAhead_.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    deleteBatch_ = std::min(deleteBatch_ * 2, kLargestBatch);
  }
  if (deleteAhead_.empty()) {
    bool found = false;
    return seek(Seek::kBefore, &gone, found);
  }
  setCurrent(std::move(deleteAhead_.front()));
  partial_ = !deleteAheadComplete_;
  deleteAhead_.pop_front();
  deleteAheadAfter_ = stored_->id;
  deleteAheadWrites_ = session_->writesTo(table_);
  deleteAheadTransaction_ = transaction;
  return Status::ok();
}

bool TCursor::qLocate(const std::vector<Value>& key) {
  if (!report(requireOpen())) return false;
  const std::vector<int> order = effectiveOrder();
  if (order.empty() || key.empty() || key.size() > order.size()) {
    return report(
        Status::error(kRecordNotFound, "Table " + table_.name + " cannot be searched by that key"));
  }
  StoredRow probe{0, std::vector<Value>(schema_->fields.size())};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const FieldDef& field = schema_->fields[static_cast<std::size_t>(order[i])];
    Value v = key[i];
    if (!report(fitValue(field.type, field.name, v))) return false;
    probe.values[static_cast<std::size_t>(order[i])] = std::move(v);
  }
  if (!report(leave())) return false;
  std::vector<StoredRow> rows;
  if (!report(readView(*table_.store, *schema_, view_, Seek::kAtOrAfter, &probe, 1, rows)))
    return false;
  bool match = !rows.empty();
  for (std::size_t i = 0; match && i < key.size(); ++i) {
    const auto f = static_cast<std::size_t>(order[i]);
    match = rows.front().values[f] == probe.values[f];
  }
  if (!match) {
    std::string shown;
    for (std::size_t i = 0; i < key.size(); ++i)
      shown += (i ? ", " : "") + probe.values[static_cast<std::size_t>(order[i])].toString();
    return report(Status::error(kRecordNotFound,
                                "Table " + table_.name + " has no record with key " + shown));
  }
  setCurrent(std::move(rows.front()));
  return true;
}

bool TCursor::copyRecord(const TCursor& other) {
  if (!report(requireEdit()) || !report(requireRecord()) || !report(other.requireRecord()))
    return false;
  const auto& mine = schema_->fields;
  const auto& theirs = other.schema_->fields;
  bool same = mine.size() == theirs.size();
  for (std::size_t i = 0; same && i < mine.size(); ++i) same = mine[i].type == theirs[i].type;
  if (!same) {
    return report(Status::error(kStructureMismatch, "Cannot copy a record of " + other.table_.name +
                                                        " into " + table_.name +
                                                        ": their fields differ"));
  }
  if (!report(lockCurrent()) || !report(other.completeRecord())) return false;
  buffer_ = other.buffer_;
  modified_ = true;
  return true;
}

bool TCursor::isEmpty() {
  // A question that cannot be answered says "not empty": a loop deleting until empty then
  // meets the failure at its next delete instead of stopping early as if it were done.
  if (!report(requireOpen())) return false;
  // A record read in the transaction that still keeps other users' writes out, with no write
  // of this session to the table since, is still there.
  if (hasRecord_ && !isNew_ && stored_ && readInTransaction_ != 0 &&
      readInTransaction_ == table_.store->exclusiveTransaction() &&
      writesWhenRead_ == session_->writesTo(table_))
    return false;
  std::vector<StoredRow> rows;
  if (!report(readView(*table_.store, *schema_, view_, Seek::kFirst, nullptr, 1, rows)))
    return false;
  return rows.empty();
}

std::int64_t TCursor::nRecords() {
  if (!report(requireOpen())) return -1;
  std::int64_t n = 0;
  if (!report(countView(*table_.store, *schema_, view_, n))) return -1;
  return n;
}

std::string TCursor::tableName() const { return isOpen() ? table_.name : std::string(); }

int TCursor::fieldIndex(std::string_view field) const {
  // A scan's body asks for the same field record after record.
  if (field != lastField_) {
    lastField_ = std::string(field);
    lastFieldIndex_ = schema_->fieldIndex(field);
  }
  return lastFieldIndex_;
}

Value TCursor::fieldValue(std::string_view field) {
  // A scan's body asks record after record: the refusal's Status is made only when there is one.
  if (!isOpen() || !hasRecord_) {
    report(requireRecord());
    return Value::blank();
  }
  session_->errors().noteSuccess();
  const int index = fieldIndex(field);
  if (index < 0) {
    report(Status::error(kUnknownField,
                         "Table " + table_.name + " has no field " + std::string(field)));
    return Value::blank();
  }
  if (partial_ && !partialFields_[static_cast<std::size_t>(index)] && !report(completeRecord()))
    return Value::blank();
  return buffer_[static_cast<std::size_t>(index)];
}

bool TCursor::setFieldValue(std::string_view field, Value value) {
  if (!report(requireEdit()) || !report(requireRecord())) return false;
  const int index = schema_->fieldIndex(field);
  if (index < 0)
    return report(Status::error(kUnknownField,
                                "Table " + table_.name + " has no field " + std::string(field)));
  const FieldDef& def = schema_->fields[static_cast<std::size_t>(index)];
  if (!report(fitValue(def.type, table_.name + "." + def.name, value))) return false;
  if (!report(lockCurrent())) return false;
  buffer_[static_cast<std::size_t>(index)] = std::move(value);
  modified_ = true;
  return true;
}

bool TCursor::scan(const std::function<bool(TCursor&)>& body) {
  // Records are read ahead in batches that double in size, so that a long scan costs a few
  // reads and a short one (or one whose body writes) reads little it does not use.
  constexpr std::size_t kFirstBatch = 64, kLargestBatch = 4096;
  std::size_t batch = kFirstBatch;
  if (!home()) return false;
  // Records come from the view's index alone while the body asks only for the fields it
  // holds; once it asks for more, the rest of the scan reads whole records.
  bool wholeRecords = !view_.tests.empty();
  partialFields_ = orderReadFields(*schema_, view_);
  std::vector<StoredRow> ahead;
  bool aheadComplete = true;
  std::size_t next = 0;
  std::uint64_t writesSeen = 0, allWritesSeen = 0;
  // Where to go on from: the record visited, its order fields being all a seek needs.
  StoredRow visited{0, std::vector<Value>(schema_->fields.size())};
  std::vector<std::size_t> orderFields;
  for (std::size_t f = 0; f < partialFields_.size(); ++f)
    if (partialFields_[f]) orderFields.push_back(f);
  while (hasRecord_ && !isNew_) {
    visited.id = stored_ ? stored_->id : 0;
    for (const std::size_t f : orderFields) visited.values[f] = buffer_[f];
    const std::uint64_t completionsBefore = completions_;
    if (!body(*this)) return false;
    if (completions_ != completionsBefore && !wholeRecords) {
      // The body wants whole records: the rest of the batch is read again whole, rather than
      // fetched record by record.
      wholeRecords = true;
      next = ahead.size();
    }
    if (!report(leave())) return false;
    // Go on from the record visited, wherever the body left the cursor: with the records read
    // ahead while nothing has been written to the table since, else read afresh from there.
    const bool wrote =
        session_->writes() != allWritesSeen && session_->writesTo(table_) != writesSeen;
    if (next >= ahead.size() || wrote) {
      if (next < ahead.size()) batch = kFirstBatch;  // a write made the batch stale
      // The read replaces the batch, in the storage of the records already visited.
      next = 0;
      const Status read =
          wholeRecords
              ? readView(*table_.store, *schema_, view_, Seek::kAfter, &visited, batch, ahead)
              : table_.store->readOrderFields(*schema_, view_, Seek::kAfter, &visited, batch, ahead,
                                              aheadComplete);
      if (wholeRecords) aheadComplete = true;
      if (!report(read)) return false;
      batch = std::min(batch * 2, kLargestBatch);
      writesSeen = session_->writesTo(table_);
      allWritesSeen = session_->writes();
    }
    if (next >= ahead.size()) break;
    takeCurrent(ahead[next++]);
    partial_ = !aheadComplete;
  }
  return true;
}

bool TCursor::home() {
  if (!report(requireOpen()) || !report(leave())) return false;
  bool found = false;
  return report(seek(Seek::kFirst, nullptr, found));
}

bool TCursor::end() {
  if (!report(requireOpen()) || !report(leave())) return false;
  bool found = false;
  return report(seek(Seek::kLast, nullptr, found));
}

bool TCursor::nextRecord() {
  if (!report(requireRecord()) || !report(leave())) return false;
  if (!hasRecord_)
    return report(Status::error(kRecordNotFound, "Table " + table_.name + " has no records"));
  const StoredRow from = currentAsRow();
  std::vector<StoredRow> rows;
  if (!report(readView(*table_.store, *schema_, view_, Seek::kAfter, &from, 1, rows))) return false;
  if (rows.empty())
    return report(Status::error(kRecordNotFound, "At the end of table " + table_.name));
  setCurrent(std::move(rows.front()));
  return true;
}

bool TCursor::priorRecord() {
  if (!report(requireRecord()) || !report(leave())) return false;
  if (!hasRecord_)
    return report(Status::error(kRecordNotFound, "Table " + table_.name + " has no records"));
  const StoredRow from = currentAsRow();
  std::vector<StoredRow> rows;
  if (!report(readView(*table_.store, *schema_, view_, Seek::kBefore, &from, 1, rows)))
    return false;
  if (rows.empty())
    return report(Status::error(kRecordNotFound, "At the start of table " + table_.name));
  setCurrent(std::move(rows.front()));
  return true;
}

}  // namespace host

namespace host {

bool TCursor::initField(std::string_view field, Value value) {
  if (!report(requireRecord())) return false;
  const int index = schema_->fieldIndex(field);
  if (index < 0)
    return report(Status::error(kUnknownField,
                                "Table " + table_.name + " has no field " + std::string(field)));
  if (!isNew_)
    return report(Status::error(kNotAllowed,
                                "Only a new record of " + table_.name + " can be filled this way"));
  const FieldDef& def = schema_->fields[static_cast<std::size_t>(index)];
  if (!report(fitValue(def.type, table_.name + "." + def.name, value))) return false;
  buffer_[static_cast<std::size_t>(index)] = std::move(value);
  return true;
}

bool TCursor::cancelRecord() {
  if (!report(requireRecord())) return false;
  if (isNew_) {
    discardNew();
  } else {
    buffer_ = stored_->values;
    modified_ = false;
  }
  return true;
}

bool TCursor::moveToRecord(RowId id) {
  if (!report(requireOpen())) return false;
  if (stored_ && hasRecord_ && !isNew_ && stored_->id == id) return true;
  std::optional<StoredRow> row;
  if (!report(table_.store->fetch(*schema_, id, row))) return false;
  if (!row)
    return report(Status::error(kRecordNotFound,
                                "The record of " + table_.name + " was deleted by another user"));
  if (!report(leave())) return false;
  std::vector<StoredRow> rows;
  if (!report(readView(*table_.store, *schema_, view_, Seek::kAtOrAfter, &*row, 1, rows)))
    return false;
  if (rows.empty() || rows.front().id != id) {
    return report(
        Status::error(kRecordNotFound, "The record of " + table_.name + " is not in view"));
  }
  setCurrent(std::move(rows.front()));
  return true;
}

bool TCursor::resync() {
  if (!report(requireOpen())) return false;
  if (!hasRecord_ || isNew_ || modified_ || !stored_) return true;
  std::optional<StoredRow> fresh;
  if (!report(table_.store->fetch(*schema_, stored_->id, fresh))) return false;
  if (fresh) {
    partial_ = false;
    buffer_ = fresh->values;
    stored_ = std::move(fresh);
    return true;
  }
  const StoredRow gone = *stored_;
  releaseLock();
  setCurrent(std::nullopt);
  bool found = false;
  if (!report(seek(Seek::kAtOrAfter, &gone, found))) return false;
  if (!found && !report(seek(Seek::kBefore, &gone, found))) return false;
  return true;
}

bool TCursor::setView(const ViewSpec& view) {
  if (!report(requireOpen()) || !report(leave())) return false;
  view_ = view;
  deleteAhead_.clear();
  setCurrent(std::nullopt);
  bool found = false;
  return report(seek(Seek::kFirst, nullptr, found));
}

}  // namespace host
