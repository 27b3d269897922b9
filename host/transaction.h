#pragma once
// One store transaction over the writes a routine makes to a session's shared tables, or to
// its private ones, through any of the session's cursors and display objects: begun by
// begin(), made durable by commit(), undone when it goes out of scope uncommitted. A
// failure reports as a cursor's does: false, with the store's entry on the error stack.
//
// What it holds is the store's (docs/host.md): on the embedded store the database's write
// lock, so it is never held across a question to the user. Record locks and table uses are
// not part of it. Transactions of one store nest: the outermost commit writes.

#include "host/session.h"

namespace host {

class Transaction {
 public:
  enum class Tables { kShared, kPrivate };
  Transaction(Session& session, Tables tables) : session_(session), tables_(tables) {}
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool begin();
  // Writes the transaction; a commit that fails undoes it. False when not begun.
  bool commit();
  // Undoes it now (as going out of scope does); nothing when not begun.
  void rollback();

 private:
  bool report(const Status& status);

  Session& session_;
  Tables tables_;
  TableStore* store_ = nullptr;
};

}  // namespace host
