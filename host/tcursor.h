#pragma once
// The logic's cursor: the host cursor's operations (host/cursor.h, where its record states and
// contracts are) as the form's routines are written against them. Every operation that answers
// bool reports on the session's error stack: a failure pushes one entry (a lock refused again
// by the same operation stands once), a success makes the top read kOk until the next push.
// This is the one place where a cursor's Status becomes a bool and an entry; the host's own
// layers use Cursor and its Status directly.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cursor.h"

namespace host {

class Table;

class TCursor {
 public:
  explicit TCursor(Session& session) : cursor_(session) {}

  // Opens the named table ("Sequence", ":priv:MASTER.DB") on its first record, in key order.
  bool open(std::string_view tableName) { return report(cursor_.open(tableName)); }
  bool open(const Table& table);
  // A cursor on the same table, seeing the same view, on `other`'s current stored record.
  bool attach(const TCursor& other) { return report(cursor_.attach(other.cursor_)); }
  // A cursor on `table` that sees `view`, on record `at` when given and visible, else on the
  // first record.
  bool openView(std::string_view tableName, const ViewSpec& view, std::optional<RowId> at) {
    return report(cursor_.openView(tableName, view, at));
  }
  // Drops the generic filter; the restriction stays, and the first record of the wider view
  // becomes current.
  bool dropGenFilter() { return report(cursor_.dropGenFilter()); }
  // Posts pending changes (in edit mode) and closes. On a failed post the cursor stays open.
  bool close() { return report(cursor_.close()); }
  bool isOpen() const { return cursor_.isOpen(); }

  bool edit() { return report(cursor_.edit()); }
  // Posts pending changes, releases the lock and leaves edit mode.
  bool endEdit() { return report(cursor_.endEdit()); }
  // Drops unposted changes (a new record is discarded), releases the lock, leaves edit mode.
  bool cancelEdit() { return report(cursor_.cancelEdit()); }
  bool isEdit() const { return cursor_.isEdit(); }

  bool insertRecord() { return report(cursor_.insertRecord()); }
  // Writes the current record and keeps its lock. Fails when the key is taken.
  bool postRecord() { return report(cursor_.postRecord()); }
  // Writes the current record and releases its lock.
  bool unlockRecord() { return report(cursor_.unlockRecord()); }
  // Locks the current record and rereads it. Fails while another user holds it.
  bool lockRecord() { return report(cursor_.lockRecord()); }
  // "Locked", "New" or "Modified", as Cursor::recordStatus.
  bool recordStatus(std::string_view status) const { return cursor_.recordStatus(status); }
  // Whether a running form (this one included) holds the current record's lock, asked
  // without taking it; `held` false when the probe fails.
  bool probeLock(bool& held);
  // Deletes the current record (discards a new one); the next record becomes current.
  bool deleteRecord() { return report(cursor_.deleteRecord()); }
  // Moves to the record whose order fields (the key, unless an index was chosen) equal `key`.
  bool qLocate(const std::vector<Value>& key) { return report(cursor_.qLocate(key)); }
  bool qLocate(const Value& key) { return qLocate(std::vector<Value>{key}); }
  // Copies `other`'s current field values into the current record (same field types).
  bool copyRecord(TCursor& other) { return report(cursor_.copyRecord(other.cursor_)); }

  // Both push an entry when the store cannot answer; isEmpty then answers false and nRecords
  // -1, so that no loop takes a failed read for "nothing left".
  bool isEmpty();
  std::int64_t nRecords();
  // The bare table name, as "MASTER.DB".
  std::string tableName() const { return cursor_.tableName(); }

  // Field by name, case-insensitive. An unknown field or no current record: blank, and an
  // error entry.
  Value fieldValue(std::string_view field);
  bool setFieldValue(std::string_view field, Value value) {
    return report(cursor_.setFieldValue(field, std::move(value)));
  }
  bool isBlank(std::string_view field) { return fieldValue(field).isBlank(); }

  // Visits each visible record from the first, each current in turn, as Cursor::scan; false
  // when `body` answers false (the body's own entries stand) or a move fails (with its entry).
  bool scan(const std::function<bool(TCursor&)>& body);

  bool home() { return report(cursor_.home()); }
  bool end() { return report(cursor_.end()); }
  // False at the end (or start) of the view, with an error entry.
  bool nextRecord() { return report(cursor_.nextRecord()); }
  bool priorRecord() { return report(cursor_.priorRecord()); }

  // As Cursor's, for logic that fills or shows records as the display objects do.
  bool initField(std::string_view field, Value value) {
    return report(cursor_.initField(field, std::move(value)));
  }
  bool cancelRecord() { return report(cursor_.cancelRecord()); }
  bool moveToRecord(RowId id) { return report(cursor_.moveToRecord(id)); }
  bool resync() { return report(cursor_.resync()); }
  bool setView(const ViewSpec& view) { return report(cursor_.setView(view)); }

  bool hasRecord() const { return cursor_.hasRecord(); }
  std::optional<RowId> recordId() const { return cursor_.recordId(); }
  // Every field of the current record, read from the store first when only some were (an entry
  // on the stack when that read fails, and the fields read so far).
  const std::vector<Value>& values();
  const TableSchema& schema() const { return cursor_.schema(); }
  const ViewSpec& view() const { return cursor_.view(); }
  const TableRef& table() const { return cursor_.table(); }
  Session& session() const { return cursor_.session(); }

  // The host cursor underneath, for the host's display objects that attach the logic's
  // cursors to what they show.
  Cursor& cursor() { return cursor_; }
  const Cursor& cursor() const { return cursor_; }

  // Reports `status` on the session's error stack as this cursor's routines do; answers
  // whether it succeeded.
  bool report(const Status& status) { return cursor_.session().errors().report(status); }

 private:
  Cursor cursor_;
};

}  // namespace host
