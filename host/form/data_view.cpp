#include "host/form/data_view.h"

#include <algorithm>

#include "host/view_read.h"

namespace host::form {

namespace {
// Enough for every line of one invoice: line numbers are 16-bit.
constexpr std::size_t kMaxRows = 32768;
}  // namespace

DataView::DataView(Session& session, std::string table, int rowsShown)
    : session_(session), table_(std::move(table)), rowsShown_(rowsShown), cursor_(session) {}

Status DataView::open() {
  HOST_RETURN_IF_ERROR(cursor_.open(table_));
  HOST_RETURN_IF_ERROR(cursor_.edit());
  blank_ = !cursor_.hasRecord();
  return Status::ok();
}

Status DataView::linkTo(DataView& master, const std::string& masterField,
                        const std::string& detailField, const std::string& detailIndex) {
  master_ = &master;
  masterField_ = master.fieldIndex(masterField);
  detailField_ = fieldIndex(detailField);
  const IndexDef* index = schema().findIndex(detailIndex);
  if (masterField_ < 0 || detailField_ < 0 || !index) {
    return Status::error(kDamagedTable, "The link from " + master.table() + " to " + table_ +
                                            " does not match their fields");
  }
  detailOrder_ = index->fields;
  HOST_RETURN_IF_ERROR(cursor_.setView(detailView()));
  blank_ = !cursor_.hasRecord();
  loadRows();
  return Status::ok();
}

ViewSpec DataView::detailView() const {
  ViewSpec view;
  view.order = detailOrder_;
  const Value key = master_->stored() ? master_->value(masterField_) : Value::blank();
  view.restriction = {{detailField_, key}};
  for (const auto& [field, test] : filters_) view.tests.push_back(test);
  return view;
}

Status DataView::requirePostedForFilter() const {
  if (!inserting() && !modified()) return Status::ok();
  return Status::error(kNotAllowed,
                       "The record of " + table_ + " must be posted or cancelled before filtering");
}

Status DataView::setFilter(int field, RecordTest test) {
  HOST_RETURN_IF_ERROR(requirePostedForFilter());
  if (test) {
    filters_[field] = std::move(test);
  } else {
    filters_.erase(field);
  }
  return applyFilters();
}

Status DataView::removeFilters() {
  HOST_RETURN_IF_ERROR(requirePostedForFilter());
  filters_.clear();
  return applyFilters();
}

Status DataView::applyFilters() {
  ViewSpec view = master_ ? detailView() : cursor_.view();
  if (!master_) {
    view.tests.clear();
    for (const auto& [f, t] : filters_) view.tests.push_back(t);
  }
  HOST_RETURN_IF_ERROR(cursor_.setView(view));
  blank_ = !cursor_.hasRecord();
  top_ = 0;
  stamp_.reset();
  loadRows();
  return Status::ok();
}

Value DataView::value(int field) const {
  if (blank_ || field < 0 || static_cast<std::size_t>(field) >= cursor_.values().size())
    return Value::blank();
  return cursor_.values()[static_cast<std::size_t>(field)];
}

Status DataView::begin() {
  if (!blank_) return Status::ok();
  if (master_ && !master_->stored()) {
    return Status::error(kNotAllowed, "Line items can be entered only under a stored " +
                                          master_->table() + " record: post it first");
  }
  if (master_) HOST_RETURN_IF_ERROR(master_->lock());
  HOST_RETURN_IF_ERROR(cursor_.insertRecord());
  if (master_) {
    HOST_RETURN_IF_ERROR(
        cursor_.initField(schema().fields[static_cast<std::size_t>(detailField_)].name,
                          master_->value(masterField_)));
  }
  blank_ = false;
  return Status::ok();
}

Status DataView::setValue(int field, Value value) {
  if (field < 0) return Status::error(kUnknownField, "Table " + table_ + " has no such field");
  HOST_RETURN_IF_ERROR(begin());
  HOST_RETURN_IF_ERROR(lock());
  return cursor_.setFieldValue(schema().fields[static_cast<std::size_t>(field)].name,
                               std::move(value));
}

Status DataView::lock() {
  if (blank_) return Status::ok();
  if (master_) HOST_RETURN_IF_ERROR(master_->lock());
  if (stored() && !locked()) HOST_RETURN_IF_ERROR(cursor_.lockRecord());
  return Status::ok();
}

Status DataView::post() {
  if (blank_) return Status::ok();
  if (inserting() && !modified()) return Status::ok();
  const std::optional<TableStore::TableChanges> before = rowsUnchanged();
  HOST_RETURN_IF_ERROR(cursor_.postRecord());
  if (!before || !placePosted(*before)) loadRows();
  return Status::ok();
}

Status DataView::unlock() {
  if (blank_) return Status::ok();
  if (inserting() && !modified()) return cancel();
  // A changed record is posted as it is released.
  const std::optional<TableStore::TableChanges> before = rowsUnchanged();
  HOST_RETURN_IF_ERROR(cursor_.unlockRecord());
  if (!before || !placePosted(*before)) loadRows();
  return Status::ok();
}

Status DataView::cancel() {
  if (blank_) return Status::ok();
  const bool wasNew = inserting();
  HOST_RETURN_IF_ERROR(cursor_.cancelRecord());
  if (wasNew) {
    // A discarded new line leaves the frame on its blank row; a master goes back to the
    // record it left, if any.
    blank_ = master_ ? true : !cursor_.hasRecord();
  }
  loadRows();
  return Status::ok();
}

Status DataView::remove() {
  // The blank placeholder is no record: deleting it drops it, and a master object goes back
  // to the stored record it was offered on.
  if (blank_) {
    if (!master_ && cursor_.hasRecord() && !cursor_.recordStatus("New")) blank_ = false;
    return Status::ok();
  }
  if (inserting()) return cancel();
  HOST_RETURN_IF_ERROR(cursor_.deleteRecord());
  // The record that follows a delete may have been read from an index alone; the object shows
  // every field of it.
  HOST_RETURN_IF_ERROR(cursor_.completeRecord());
  blank_ = !cursor_.hasRecord();
  loadRows();
  return Status::ok();
}

StatusOr<bool> DataView::move(Move how) {
  if (inserting() || modified()) {
    return Status::error(kNotAllowed,
                         "The record of " + table_ + " must be posted or cancelled before moving");
  }
  const std::optional<RowId> before = cursor_.recordId();
  const bool wasBlank = blank_;
  Status s;
  switch (how) {
    case Move::kFirst:
      s = cursor_.home();
      break;
    case Move::kLast:
      s = cursor_.end();
      break;
    case Move::kNext:
      if (wasBlank) return false;
      if (!cursor_.hasRecord()) return false;
      s = cursor_.nextRecord();
      break;
    case Move::kPrior:
      if (!wasBlank && !cursor_.hasRecord()) return false;
      s = wasBlank ? cursor_.end() : cursor_.priorRecord();
      break;
  }
  // Nowhere to go is no failure: the caller says so.
  if (!s) {
    if (s.code() == kRecordNotFound || s.code() == kNoCurrentRecord) return false;
    return s;
  }
  if (!cursor_.hasRecord()) return false;
  const bool moved = wasBlank || cursor_.recordId() != before;
  blank_ = false;
  scrollToCurrent();
  return moved;
}

void DataView::offerBlank() {
  // Leaving an unchanged record for the blank row only releases it; a failed release leaves
  // the lock to end with the cursor.
  if (cursor_.hasRecord() && !cursor_.recordStatus("New")) (void)cursor_.unlockRecord();
  blank_ = true;
  scrollToCurrent();
}

Status DataView::moveToRecord(RowId id) {
  HOST_RETURN_IF_ERROR(cursor_.moveToRecord(id));
  blank_ = false;
  scrollToCurrent();
  return Status::ok();
}

Status DataView::moveToRow(int index) {
  readRowsIfStale();
  if (index < 0 || index > static_cast<int>(rows_->size()))
    return Status::error(kRecordNotFound, "There is no such row");
  if (index == currentRow()) return Status::ok();
  if (index == static_cast<int>(rows_->size())) {
    offerBlank();
    return Status::ok();
  }
  HOST_RETURN_IF_ERROR(cursor_.moveToRecord((*rows_)[static_cast<std::size_t>(index)].id));
  blank_ = false;
  scrollToCurrent();
  return Status::ok();
}

const std::vector<StoredRow>& DataView::storedRows() {
  readRowsIfStale();
  return *rows_;
}

int DataView::topRow() {
  readRowsIfStale();
  return top_;
}

int DataView::rowCount() {
  readRowsIfStale();
  return static_cast<int>(rows_->size()) + ((blank_ || inserting()) ? 1 : 0);
}

int DataView::currentRow() {
  readRowsIfStale();
  const std::vector<StoredRow>& rows = *rows_;
  if (blank_ || inserting()) return static_cast<int>(rows.size());
  const std::optional<RowId> id = cursor_.recordId();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (id && rows[i].id == *id) return static_cast<int>(i);
  }
  return 0;
}

std::vector<Value> DataView::rowValues(int index) {
  readRowsIfStale();
  if (index == currentRow() && !blank_) return cursor_.values();
  if (index < 0 || index >= static_cast<int>(rows_->size())) return {};
  const auto i = static_cast<std::size_t>(index);
  if (!rowComplete_[i]) {
    // Only a row shown needs its other fields; a record gone since keeps those read.
    StatusOr<std::optional<StoredRow>> full =
        cursor_.table().store->fetch(schema(), (*rows_)[i].id);
    if (full && *full) ownRows()[i].values = std::move((*full)->values);
    rowComplete_[i] = true;
  }
  return (*rows_)[i].values;
}

StatusOr<std::int64_t> DataView::nrecords() { return cursor_.nRecords(); }

std::optional<TableStore::TableChanges> DataView::rowsUnchanged() {
  if (!master_ || rowsStale_ || !rowsRead_ || !cursor_.view().tests.empty()) return std::nullopt;
  const StatusOr<TableStore::TableChanges> now = store().tableChanges(cursor_.table().name);
  if (!now || !now->known || *now != *rowsRead_) return std::nullopt;
  return *now;
}

bool DataView::placePosted(const TableStore::TableChanges& before) {
  // Only this post may have written the table since the rows were read: no other connection
  // has committed, so the rows held stay true but for the record posted.
  const std::optional<RowId> id = cursor_.recordId();
  if (!id) return false;
  const StatusOr<TableStore::TableChanges> after = store().tableChanges(cursor_.table().name);
  if (!after || !after->known || after->others != before.others) return false;
  StoredRow posted{*id, cursor_.values()};
  // Where it stands in the view's order is the store's to say: before the record that follows
  // it there, or last.
  std::vector<StoredRow> next;
  if (!store().readOrderFields(schema(), cursor_.view(), Seek::kAfter, &posted, 1, next))
    return false;
  std::vector<StoredRow>& rows = ownRows();
  auto held = std::find_if(rows.begin(), rows.end(),
                           [&](const StoredRow& row) { return row.id == posted.id; });
  if (held != rows.end()) {
    rowComplete_.erase(rowComplete_.begin() + (held - rows.begin()));
    rows.erase(held);
  }
  auto at = rows.end();
  if (!next.empty()) {
    at = std::find_if(rows.begin(), rows.end(),
                      [&](const StoredRow& row) { return row.id == next.front().id; });
    if (at == rows.end()) return false;
  }
  const auto index = at - rows.begin();
  rows.insert(at, std::move(posted));
  rowComplete_.insert(rowComplete_.begin() + index, true);
  rowsRead_ = *after;
  scrollPending_ = true;
  return true;
}

std::vector<StoredRow>& DataView::ownRows() {
  if (rows_.use_count() > 1) rows_ = std::make_shared<std::vector<StoredRow>>(*rows_);
  return *rows_;
}

std::optional<Cursor::HeldRows> DataView::heldRows() const {
  // A read of kMaxRows rows may have stopped short of the view's end.
  if (!master_ || rowsStale_ || !rowsRead_ || !cursor_.view().tests.empty() ||
      rows_->size() >= kMaxRows)
    return std::nullopt;
  return Cursor::HeldRows{rows_, *rowsRead_};
}

void DataView::loadRows() {
  if (!master_) return;
  rowsStale_ = true;
  scrollPending_ = true;
}

void DataView::readRowsIfStale() {
  if (rowsStale_) {
    rowsStale_ = false;
    std::vector<StoredRow>& rows = formerRows_;
    // Which rows there are and in what order is read from the view's index where the store
    // can (a filter needs whole records); the other fields of the few rows shown come when
    // they are asked for. A failed read keeps the rows last read; the next change reads them
    // again.
    bool complete = true;
    TableStore& store = *cursor_.table().store;
    // What the rows are true as of, read before them: a change made meanwhile reads them again.
    rowsRead_.reset();
    if (const StatusOr<TableStore::TableChanges> asOf = store.tableChanges(cursor_.table().name);
        asOf && asOf->known)
      rowsRead_ = *asOf;
    Status read = Status::ok();
    if (cursor_.view().tests.empty()) {
      StatusOr<bool> whole =
          store.readOrderFields(schema(), cursor_.view(), Seek::kFirst, nullptr, kMaxRows, rows);
      if (whole)
        complete = *whole;
      else
        read = std::move(whole).status();
    } else {
      read = readView(store, schema(), cursor_.view(), Seek::kFirst, nullptr, kMaxRows, rows);
    }
    if (read) {
      // Rows a cursor still holds stay as they are for it: the new ones take new storage.
      if (rows_.use_count() == 1) {
        rows_->swap(rows);
      } else {
        rows_ = std::make_shared<std::vector<StoredRow>>(std::move(rows));
        rows.clear();
      }
      rowComplete_.assign(rows_->size(), complete);
    } else {
      rowsRead_.reset();
    }
  }
  if (scrollPending_) {
    scrollPending_ = false;
    const int current = currentRow();
    if (current < top_) top_ = current;
    if (current >= top_ + rowsShown_) top_ = current - rowsShown_ + 1;
    top_ = std::max(0, top_);
  }
}

void DataView::scrollToCurrent() {
  scrollPending_ = true;
  if (!rowsStale_) readRowsIfStale();
}

Status DataView::refresh(std::optional<std::uint64_t> knownStamp) {
  if (master_) {
    const ViewSpec wanted = detailView();
    const bool sameInvoice =
        cursor_.view().restriction.size() == 1 &&
        cursor_.view().restriction.front().value == wanted.restriction.front().value;
    if (!sameInvoice) {
      if (inserting()) HOST_RETURN_IF_ERROR(cursor_.cancelRecord());
      HOST_RETURN_IF_ERROR(cursor_.setView(wanted));
      blank_ = !cursor_.hasRecord();
      top_ = 0;
      loadRows();
      return Status::ok();
    }
  }
  // Nothing to read again while nobody has written since the last time.
  std::optional<std::uint64_t> stamp = knownStamp;
  if (!stamp) {
    if (const StatusOr<std::uint64_t> read = cursor_.table().store->changeStamp(); read)
      stamp = *read;
  }
  if (stamp) {
    if (stamp_ == *stamp) return Status::ok();
    stamp_ = *stamp;
  } else {
    stamp_.reset();
  }
  if (!blank_) {
    HOST_RETURN_IF_ERROR(cursor_.resync());
    if (!cursor_.hasRecord()) blank_ = true;
  }
  // The stamp moves with every write to the store; rows held of a table nobody wrote stand.
  if (!rowsUnchanged()) loadRows();
  return Status::ok();
}

}  // namespace host::form
