#pragma once
// A cursor on one table: the logic's way to read and write records. It sees a view of the
// table (a fixed restriction, a generic filter, an order) and stands on one record at a time.
//
// Every operation that answers bool pushes one entry onto the session's error stack when it
// fails. Writing needs edit mode. A stored record is locked (and reread) before its first
// change; a new record is locked from insertRecord on, and its lock is taken for real before
// its post becomes visible to other users (unless the post is unlockRecord's, which would end
// it at once). Leaving a record posts its changes and releases the cursor's lock on it.
// Destroying a cursor drops unposted changes and releases its locks.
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
// order are read, and the rest when first asked for (completeRecord). Edit mode is the cursor's
// own switch (edit/endEdit), apart from the record's state.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/session.h"

namespace host {

class Table;

class TCursor {
 public:
  explicit TCursor(Session& session) : session_(&session) {}
  ~TCursor();
  TCursor(const TCursor&) = delete;
  TCursor& operator=(const TCursor&) = delete;

  // Opens the named table ("Sequence", ":priv:MASTER.DB") on its first record, in key order.
  bool open(std::string_view tableName);
  bool open(const Table& table);
  // A cursor on the same table, seeing the same view, on `other`'s current stored record.
  bool attach(const TCursor& other);
  // For the host's display objects: a cursor on `table` that sees `view`, on record `at` when
  // given and visible, else on the first record.
  bool openView(std::string_view tableName, const ViewSpec& view, std::optional<RowId> at);
  // Drops the generic filter; the restriction stays. Posts pending changes as setView does,
  // and stands on the first record of the wider view.
  bool dropGenFilter();
  // Posts pending changes (in edit mode) and closes. On a failed post the cursor stays open.
  bool close();
  bool isOpen() const { return schema_.has_value(); }

  bool edit();
  // Posts pending changes, releases the lock and leaves edit mode.
  bool endEdit();
  // Drops unposted changes (a new record is discarded), releases the lock, leaves edit mode.
  bool cancelEdit();
  bool isEdit() const { return editMode_; }

  bool insertRecord();
  // Writes the current record and keeps its lock. Fails when the key is taken.
  bool postRecord();
  // Writes the current record and releases its lock.
  bool unlockRecord();
  // Locks the current record and rereads it. Fails while another user holds it.
  bool lockRecord();
  // "Locked": this cursor holds the lock on its current record; "New": not yet stored;
  // "Modified": changes not yet posted.
  bool recordStatus(std::string_view status) const;
  // Whether a running form (this one included) holds the current record's lock, asked
  // without taking it: the probe never delays or disturbs the holder.
  bool probeLock(bool& held);
  // Deletes the current record (discards a new one); the next record becomes current.
  bool deleteRecord();
  // Moves to the record whose order fields (the key, unless an index was chosen) equal `key`.
  bool qLocate(const std::vector<Value>& key);
  bool qLocate(const Value& key) { return qLocate(std::vector<Value>{key}); }
  // Copies `other`'s current field values into the current record (same field types).
  bool copyRecord(const TCursor& other);

  // Both push an entry when the store cannot answer; isEmpty then answers false and nRecords
  // -1, so that no loop takes a failed read for "nothing left".
  bool isEmpty();
  std::int64_t nRecords();
  // The bare table name, as "MASTER.DB".
  std::string tableName() const;

  // Field by name, case-insensitive. An unknown field or no current record: blank, and an
  // error entry.
  Value fieldValue(std::string_view field);
  bool setFieldValue(std::string_view field, Value value);
  bool isBlank(std::string_view field) { return fieldValue(field).isBlank(); }

  // Visits each visible record from the first, each current in turn; stops with false when
  // `body` answers false or a move fails. The body may change or delete the current record;
  // a body that changes the order fields so that the record sorts later meets it again.
  // Records are read ahead in batches; any write to the table through this session's cursors
  // makes the scan read afresh from the record visited, so what the body wrote is met. Another
  // user's changes meanwhile may be seen up to a batch late.
  bool scan(const std::function<bool(TCursor&)>& body);

  bool home();
  bool end();
  // False at the end (or start) of the view, with an error entry.
  bool nextRecord();
  bool priorRecord();

  // For the host's display objects.
  // Fills a field of a new record without counting as a change: a new record holding only
  // such values is still discarded when left.
  bool initField(std::string_view field, Value value);
  // Drops unposted changes of the current record, keeping its lock; a new record is discarded.
  bool cancelRecord();
  // Moves to the record with id `id` if the view shows it.
  bool moveToRecord(RowId id);
  // Shows the current record as stored now, unless it has unposted changes; when another
  // user deleted it, moves on to the record after it.
  bool resync();
  // Sees `view` from now on, standing on its first record.
  bool setView(const ViewSpec& view);

  bool hasRecord() const { return hasRecord_; }
  std::optional<RowId> recordId() const;
  const std::vector<Value>& values() const;
  const TableSchema& schema() const { return *schema_; }
  const ViewSpec& view() const { return view_; }
  const TableRef& table() const { return table_; }
  Session& session() const { return *session_; }

 private:
  bool report(const Status& status);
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
  Status seek(Seek how, const StoredRow* from, bool& found);
  void setCurrent(std::optional<StoredRow> row);
  // As setCurrent, for a record read ahead: the record left gives `row` its storage back, so
  // that the next batch is read into it without allocating.
  void takeCurrent(StoredRow& row);
  // The stored record just made current, shown as read.
  void showStored();
  StoredRow currentAsRow() const;
  // A record a scan read from an index alone holds only some of its fields; the rest are
  // read when first asked for, also through the const accessors.
  Status completeRecord() const;
  std::string describeRecord() const;
  // The schema's index of `field`, the last one asked for remembered.
  int fieldIndex(std::string_view field) const;
  std::vector<int> effectiveOrder() const;

  Session* session_;
  TableRef table_;
  std::optional<TableSchema> schema_;
  ViewSpec view_;
  bool editMode_ = false;

  bool hasRecord_ = false;
  mutable std::optional<StoredRow> stored_;  // the current record as last read; none while new
  mutable std::vector<Value> buffer_;        // its field values as the cursor shows them
  mutable bool partial_ = false;             // only the fields marked in partialFields_ read
  std::vector<bool> partialFields_;
  mutable std::uint64_t completions_ = 0;  // partial records completed, for the scan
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
  mutable std::string lastField_;  // of fieldIndex()
  mutable int lastFieldIndex_ = -1;

  // Deleting record after record (a loop that empties a view) moves each time to the next
  // record: those are read ahead in batches, and used while the transaction that keeps other
  // writers out goes on and the deletes that passed them were the table's only writes.
  Status moveAfterDeleted(const StoredRow& gone);
  // What a delete needs of the record's lock: that no other user holds it.
  Status requireNotHeldByOther();
  std::deque<StoredRow> deleteAhead_;  // the records after the current one, in view order
  std::size_t deleteBatch_ = 0;
  RowId deleteAheadAfter_ = 0;  // the record the batch follows
  std::uint64_t deleteAheadWrites_ = 0, deleteAheadTransaction_ = 0;
  bool deleteAheadComplete_ = true;           // whole records, else only the view's order fields
  bool deleteAheadWhole_ = false;             // the loop asked for more: whole records from now on
  std::uint64_t deleteAheadCompletions_ = 0;  // completions_ when they were read
};

}  // namespace host
