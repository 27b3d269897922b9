#pragma once
// A cursor on one table, as the host's own layers use it (the display objects, the tools): it
// sees a view of the table (a fixed restriction, a generic filter, an order) and stands on one
// record at a time. Every operation answers a Status (or a StatusOr) and leaves the session's
// error stack alone; the logic's cursor (TCursor, host/tcursor.h) reports the same operations
// on the error stack.
//
// Writing needs edit mode. A stored record is locked (and reread) before its first change; a
// new record is locked from insertRecord on, and its lock is taken for real before its post
// becomes visible to other users (unless the post is unlockRecord's, which would end it at
// once). Leaving a record posts its changes and releases the cursor's lock on it. Destroying a
// cursor drops unposted changes and releases its locks. A failure that concerns the table, or
// one record of it, names them in its Status's fields.
//
// The current record's states (hasRecord_, isNew_, modified_, locked_; partial_ beside them):
//
//   none ──seek finds one──▶ stored ──setFieldValue/copyRecord (locks)──▶ stored, modified
//    ▲                        │  ▲                                              │
//    │                        │  └────────────── post (keeps the lock) ◀────────┘
//    │                  insertRecord                                            │
//    │                        ▼                                        leave/unlock: post,
//    └── discard ◀──── new (locked) ──setFieldValue──▶ new, modified     then release
//                                                          │
//                                       post: stored (locked); unlock: stored (not locked)
//
// A stored record read by a scan from an index alone is partial: only the fields of the view's
// order are read, and the rest when first asked for (fieldValue, completeRecord). Edit mode is
// the cursor's own switch (edit/endEdit), apart from the record's state.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/session.h"
#include "host/status_or.h"

namespace host {

class Cursor {
 public:
  explicit Cursor(Session& session) : session_(&session) {}
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Opens the named table ("Sequence", ":priv:MASTER.DB") on its first record, in key order.
  Status open(std::string_view tableName);
  // A cursor on the same table, seeing the same view, on `other`'s current stored record.
  Status attach(const Cursor& other);
  // A cursor on `table` that sees `view`, on record `at` when given and visible, else on the
  // first record.
  Status openView(std::string_view tableName, const ViewSpec& view, std::optional<RowId> at);
  // Drops the generic filter; the restriction stays. Posts pending changes as setView does,
  // and stands on the first record of the wider view.
  Status dropGenFilter();
  // Posts pending changes (in edit mode) and closes. On a failed post the cursor stays open.
  Status close();
  bool isOpen() const { return schema_.has_value(); }

  Status edit();
  // Posts pending changes, releases the lock and leaves edit mode.
  Status endEdit();
  // Drops unposted changes (a new record is discarded), releases the lock, leaves edit mode.
  Status cancelEdit();
  bool isEdit() const { return editMode_; }

  Status insertRecord();
  // Writes the current record and keeps its lock. Fails when the key is taken.
  Status postRecord();
  // Writes the current record and releases its lock.
  Status unlockRecord();
  // Locks the current record and rereads it. kRecordLocked while another user holds it.
  Status lockRecord();
  // "Locked": this cursor holds the lock on its current record; "New": not yet stored;
  // "Modified": changes not yet posted.
  bool recordStatus(std::string_view status) const;
  // Whether a running form (this one included) holds the current record's lock, asked
  // without taking it: the probe never delays or disturbs the holder.
  StatusOr<bool> probeLock();
  // Deletes the current record (discards a new one); the next record becomes current.
  Status deleteRecord();
  // Moves to the record whose order fields (the key, unless an index was chosen) equal `key`.
  Status qLocate(const std::vector<Value>& key);
  Status qLocate(const Value& key) { return qLocate(std::vector<Value>{key}); }
  // Copies `other`'s current field values into the current record (same field types);
  // `other`'s record is completed first when partial.
  Status copyRecord(Cursor& other);

  // Whether the view shows no record; the store asked unless the current record is known to
  // be there still.
  StatusOr<bool> isEmpty();
  StatusOr<std::int64_t> nRecords();
  // The bare table name, as "MASTER.DB".
  std::string tableName() const;

  // Field by name, case-insensitive; a partial record is completed when the field is not read.
  StatusOr<Value> fieldValue(std::string_view field);
  // The field's value when it is read already and needs no refusal (an open cursor on a record,
  // a known field), else none: for a loop that reads a field of each record, without making a
  // StatusOr each time.
  const Value* readField(std::string_view field);
  Status setFieldValue(std::string_view field, Value value);

  // Visits each visible record from the first, each current in turn, until `body` answers
  // false (kStopped) or the view ends (kAll); a failed move ends the scan with its failure.
  // The body may change or delete the current record; a body that changes the order fields so
  // that the record sorts later meets it again. Records are read ahead in batches; any write
  // to the table through this session's cursors makes the scan read afresh from the record
  // visited, so what the body wrote is met. Another user's changes meanwhile may be seen up to
  // a batch late.
  enum class ScanEnd { kAll, kStopped };
  StatusOr<ScanEnd> scan(const std::function<bool()>& body);

  // Every record of the cursor's view as a display object read it (in view order, each with
  // at least the fields of orderReadFields), and the table's changes as of that read
  // (TableStore::tableChanges). A scan begun while the store still reads the same changes
  // visits these without reading the store: nobody has written the table since, so they are
  // what a read would find. Otherwise, and from a write of the scan's body on, it reads the
  // store as usual. Kept until the view changes or the cursor closes; never written to.
  struct HeldRows {
    std::shared_ptr<const std::vector<StoredRow>> rows;
    TableStore::TableChanges asOf;
  };
  void holdRows(HeldRows held) { held_ = std::move(held); }

  Status home();
  Status end();
  // kRecordNotFound at the end (or start) of the view.
  Status nextRecord();
  Status priorRecord();

  // Fills a field of a new record without counting as a change: a new record holding only
  // such values is still discarded when left.
  Status initField(std::string_view field, Value value);
  // Drops unposted changes of the current record, keeping its lock; a new record is discarded.
  Status cancelRecord();
  // Moves to the record with id `id` if the view shows it.
  Status moveToRecord(RowId id);
  // Shows the current record as stored now, unless it has unposted changes; when another
  // user deleted it, moves on to the record after it.
  Status resync();
  // Sees `view` from now on, standing on its first record.
  Status setView(const ViewSpec& view);
  // Reads the fields a partial record lacks; nothing to do for a whole one.
  Status completeRecord();

  bool hasRecord() const { return hasRecord_; }
  // Whether every field of the current record has been read (see completeRecord).
  bool complete() const { return !partial_; }
  std::optional<RowId> recordId() const;
  // The current record's values as read, without asking the store: a partial record's fields
  // outside the view's order are blank until completeRecord.
  const std::vector<Value>& values() const { return buffer_; }
  const TableSchema& schema() const { return *schema_; }
  const ViewSpec& view() const { return view_; }
  const TableRef& table() const { return table_; }
  Session& session() const { return *session_; }

 private:
  // A failure of this cursor's table, named in the Status's fields; a record's too.
  Status refusal(int code, std::string message) const;
  Status recordRefusal(int code, std::string message);
  Status requireOpen() const;
  Status requireRecord() const;
  Status requireEdit() const;
  Status openTable(std::string_view tableName);
  void closeNow();
  Status leave();
  // Whether a new record's post takes its lock: not when the lock would end at once (an
  // unlock posting it), since nobody can reach a record before its insert commits.
  enum class LockNew { kTake, kSkip };
  // Whether a stored record's lock ends with its write (an unlock posting it), sent to the
  // store with the write, or is kept.
  enum class Release { kKeep, kWithWrite };
  Status post(LockNew lockNew = LockNew::kTake, Release release = Release::kKeep);
  // Whether the lock's taking reads the record afresh (to show another user's change); a
  // delete, which needs nothing of it but that it is still there, does not.
  enum class Refresh { kRead, kSkip };
  Status lockCurrent(Refresh refresh = Refresh::kRead);
  void releaseLock();
  // An explicit unlock or a delete: the session's other holds of the record end too.
  void releaseLockEverywhere();
  // The cursor's lock on its current record is still in force (a new record is always locked).
  bool holdsLock() const;
  void discardNew();
  // Makes the view's first record from `from` as `how` seeks current; false when there is none
  // (the current record is then unchanged).
  StatusOr<bool> seek(Seek how, const StoredRow* from);
  // One record on from the current one (kAfter or kBefore); `atEdge` begins the refusal when
  // there is none ("At the end of table ").
  Status step(Seek how, const char* atEdge);
  void setCurrent(std::optional<StoredRow> row);
  // As setCurrent, for a record read ahead: the record left gives `row` its storage back, so
  // that the next batch is read into it without allocating.
  void takeCurrent(StoredRow& row);
  // As takeCurrent, for a record of held_: copied, since the rows are shared; `taken` are the
  // fields of partialFields_, listed.
  void copyCurrent(const StoredRow& row, const std::vector<std::size_t>& taken);
  // The held rows when they are still true (the store reads the changes they were read at).
  const std::vector<StoredRow>* heldRowsStillTrue();
  // The stored record just made current, shown as read.
  void showStored();
  // showStored's marks of a record shown as read, its values in the buffer already.
  void markShown();
  StoredRow currentAsRow() const;
  // The current record's key as text, the key fields joined by ", "; empty when unknown (no
  // key, or a record that can no longer be read).
  std::string recordKey();
  // "MASTER.DB record 000000000001", or the table alone when the key is unknown.
  std::string describeRecord();
  // The schema's index of `field`, the last one asked for remembered.
  int fieldIndex(std::string_view field) const;
  std::vector<int> effectiveOrder() const;

  Session* session_;
  TableRef table_;
  std::optional<TableSchema> schema_;
  ViewSpec view_;
  bool editMode_ = false;

  bool hasRecord_ = false;
  std::optional<StoredRow> stored_;  // the current record as last read; none while new
  std::vector<Value> buffer_;        // its field values as the cursor shows them
  bool partial_ = false;             // only the fields marked in partialFields_ read
  std::vector<bool> partialFields_;
  std::uint64_t completions_ = 0;  // partial records completed, for the scan
  bool isNew_ = false;
  bool modified_ = false;
  bool locked_ = false;                // this cursor took the current record's lock
  std::uint64_t lockGeneration_ = 0;   // the session's number of that hold
  std::optional<StoredRow> returnTo_;  // where a discarded new record goes back to
  // When the current record was read: the store's exclusive transaction then (0 if none) and
  // the session's writes to the table, for knowing, without asking the store, that the view
  // still holds a record.
  std::uint64_t readInTransaction_ = 0;
  std::uint64_t writesWhenRead_ = 0;
  // The view was found empty in this exclusive transaction, at this count of the session's
  // writes to the table: it stays so until either moves or the view changes.
  std::uint64_t emptyInTransaction_ = 0;
  std::uint64_t writesWhenEmpty_ = 0;
  std::optional<HeldRows> held_;   // of holdRows()
  mutable std::string lastField_;  // of fieldIndex()
  mutable int lastFieldIndex_ = -1;

  // Deleting record after record (a loop that empties a view) moves each time to the next
  // record: those are read ahead in batches, and used while the transaction that keeps other
  // writers out goes on and the deletes that passed them were the table's only writes.
  // `goneFirst`: the record deleted was the view's first, as read in that transaction.
  Status moveAfterDeleted(const StoredRow& gone, bool goneFirst);
  // The view was just read and found empty.
  void noteEmpty();
  // What a delete needs of the record's lock: that no other user holds it.
  Status requireNotHeldByOther();
  static constexpr std::size_t kFirstDeleteBatch = 16;
  std::deque<StoredRow> deleteAhead_;  // the records after the current one, in view order
  std::size_t deleteBatch_ = 0;
  RowId deleteAheadAfter_ = 0;  // the record the batch follows
  std::uint64_t deleteAheadWrites_ = 0, deleteAheadTransaction_ = 0;
  bool deleteAheadComplete_ = true;           // whole records, else only the view's order fields
  bool deleteAheadWhole_ = false;             // the loop asked for more: whole records from now on
  std::uint64_t deleteAheadCompletions_ = 0;  // completions_ when they were read
  bool deleteAheadEnded_ = false;  // the batch's read came back short: the view ends with it
  // The current record is the view's first, as the transaction that keeps other writers out
  // read it (then readInTransaction_ and writesWhenRead_ say when).
  bool atViewStart_ = false;
};

}  // namespace host
