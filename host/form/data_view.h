#pragma once
// The records behind one data object (a multi-record object or a table frame): a cursor on
// its table seeing what the object shows, the blank placeholder record, and, for a detail
// object, the link to its master and the rows it shows.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/cursor.h"

namespace host::form {

class DataView {
 public:
  DataView(Session& session, std::string table, int rowsShown);

  [[nodiscard]] Status open();
  // Makes this view show the detail records of `master`'s current record: `detailField` of
  // this table equals `masterField` of the master's, in the order of `detailIndex`.
  [[nodiscard]] Status linkTo(DataView& master, const std::string& masterField,
                              const std::string& detailField, const std::string& detailIndex);
  DataView* master() const { return master_; }

  const std::string& table() const { return table_; }
  const TableSchema& schema() const { return cursor_.schema(); }
  Cursor& cursor() { return cursor_; }
  const Cursor& cursor() const { return cursor_; }
  int fieldIndex(std::string_view name) const {
    return cursor_.isOpen() ? schema().fieldIndex(name) : -1;
  }

  // The current record's states.
  bool blankRecord() const { return blank_; }  // the empty placeholder
  bool inserting() const { return !blank_ && cursor_.recordStatus("New"); }  // new, begun, locked
  bool isNew() const { return blank_ || cursor_.recordStatus("New"); }
  bool modified() const { return !blank_ && cursor_.recordStatus("Modified"); }
  bool locked() const { return !blank_ && cursor_.recordStatus("Locked"); }
  bool stored() const { return !blank_ && cursor_.hasRecord() && !cursor_.recordStatus("New"); }

  Value value(int field) const;
  // Writes a field of the current record; a blank record is begun first, a stored one locked.
  [[nodiscard]] Status setValue(int field, Value value);
  // Blank placeholder to a new record being inserted. A detail record needs a stored master.
  [[nodiscard]] Status begin();
  [[nodiscard]] Status lock();
  [[nodiscard]] Status post();
  [[nodiscard]] Status unlock();
  // Drops unposted changes; a new record is discarded. A stored record keeps its lock.
  [[nodiscard]] Status cancel();
  [[nodiscard]] Status remove();

  enum class Move { kFirst, kLast, kNext, kPrior };
  // Moves the current record; false when there is nowhere to go.
  StatusOr<bool> move(Move how);
  // Sets (or, with an empty test, removes) the generic filter on one field: the view shows
  // only the records that pass every field's test. Stands on the first record that passes.
  [[nodiscard]] Status setFilter(int field, RecordTest test);
  // Removes the filter on every field.
  [[nodiscard]] Status removeFilters();
  bool hasFilter() const { return !filters_.empty(); }

  // Shows the blank placeholder (after the last record, for a table frame).
  void offerBlank();
  // Shows the stored record `id` (leaving the blank placeholder, if it stood on it).
  [[nodiscard]] Status moveToRecord(RowId id);
  // Row `index` of the rows shown (0-based; the row after the last is the blank one).
  [[nodiscard]] Status moveToRow(int index);

  // A table frame's rows: every stored record of the view, then a new or blank record when
  // there is one. rowsShown of them are on screen from `topRow`. The rows are read from the
  // store when first asked for after a change (these are not const: they may read), so a chain
  // of writes in one event reads them once, not per write; a failed read keeps the rows last
  // read. storedRows() may hold only each record's id and order fields, rowValues() all of them.
  const std::vector<StoredRow>& storedRows();
  int rowCount();  // stored rows plus the new or blank one shown after them
  int currentRow();
  std::vector<Value> rowValues(int index);
  int topRow();
  int rowsShown() const { return rowsShown_; }
  [[nodiscard]] StatusOr<std::int64_t> nrecords();
  // The stored rows as read, for a cursor attached to this view to scan (Cursor::holdRows),
  // without reading them: none while they are to be read again, when they may not be every
  // record of the view, or when the store cannot tell what they are true as of.
  std::optional<Cursor::HeldRows> heldRows() const;

  // Reads again what the store holds (other users' changes, logic's own cursors), keeping
  // unposted changes. A detail view follows its master's current record. `knownStamp` is the
  // store's change stamp when the caller has just read it.
  [[nodiscard]] Status refresh(std::optional<std::uint64_t> knownStamp = std::nullopt);
  TableStore& store() const { return *cursor_.table().store; }

 private:
  // A filter changes which record is current: the one shown must be posted or cancelled.
  Status requirePostedForFilter() const;
  // Shows the records that pass the filters_, standing on the first.
  Status applyFilters();
  // Marks the rows as to be read again (and the frame scrolled to the current record).
  void loadRows();
  // The table's changes when the rows held are true of it still (read, not stale, of a view
  // without record tests, and nothing has written the table since); none otherwise.
  std::optional<TableStore::TableChanges> rowsUnchanged();
  // After a post of the current record with the rows true just `before` it: puts the record
  // posted where the store's order places it among the rows held. False (nothing changed)
  // when only a read again of the rows can tell.
  bool placePosted(const TableStore::TableChanges& before);
  void scrollToCurrent();
  void readRowsIfStale();
  ViewSpec detailView() const;

  Session& session_;
  std::string table_;
  int rowsShown_;
  Cursor cursor_;
  bool blank_ = true;
  DataView* master_ = nullptr;
  int masterField_ = -1, detailField_ = -1;
  std::vector<int> detailOrder_;
  // Read on demand: the row accessors fill them in. Shared with the cursors given them
  // (heldRows): changed in place only while no such cursor holds them, else copied first.
  std::shared_ptr<std::vector<StoredRow>> rows_ = std::make_shared<std::vector<StoredRow>>();
  std::vector<StoredRow>& ownRows();
  // The rows read before the last read, whose storage the next read writes over.
  std::vector<StoredRow> formerRows_;
  std::vector<bool> rowComplete_;  // whether a row holds every field, not its order's
  bool rowsStale_ = false;
  bool scrollPending_ = false;
  int top_ = 0;
  std::optional<std::uint64_t> stamp_;  // the store's change stamp when last read
  // What rows_ are true as of, when the store can tell (TableStore::tableChanges).
  std::optional<TableStore::TableChanges> rowsRead_;
  std::map<int, RecordTest> filters_;  // the user's filter, by field
};

}  // namespace host::form
