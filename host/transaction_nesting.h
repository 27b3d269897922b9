#pragma once
// The nesting of one connection's store transactions, kept for a store around its own
// BEGIN, COMMIT and ROLLBACK: an inner pair joins the outermost, a rollback at any depth
// undoes the whole, and the enclosing pairs then fail until the outermost ends.

#include "host/status.h"

namespace host {

class TransactionNesting {
 public:
  bool active() const { return depth_ > 0; }
  // The next commit is the outermost one.
  bool outermost() const { return depth_ == 1; }
  // A rollback has undone the transaction the writes would join.
  bool undone() const { return undone_; }
  // Writes must not go on alone (outside any transaction) after a rollback undid theirs.
  [[nodiscard]] Status requireLive() const {
    return undone_ ? Status::error(kStoreFault,
                                   "The transaction these writes belong to was rolled back")
                   : Status::ok();
  }

  // One more begin; true when it is the outermost, whose BEGIN the store runs.
  bool enter() {
    if (depth_++ > 0) return false;
    undone_ = false;
    return true;
  }
  // Undoes enter() for a BEGIN that failed.
  void beginFailed() { depth_ = 0; }
  // One commit. kOutermost when the store runs its COMMIT; kJoined for an inner one;
  // kUndone (with the pair ended) when a rollback undid the transaction.
  enum class Commit { kOutermost, kJoined, kUndone, kNone };
  Commit leaveCommitting() {
    if (depth_ == 0) return Commit::kNone;
    const bool outermost = --depth_ == 0;
    if (undone_) {
      if (outermost) undone_ = false;
      return Commit::kUndone;
    }
    return outermost ? Commit::kOutermost : Commit::kJoined;
  }
  // The store undid the whole transaction on its own (a write it had put off failed): the
  // pairs still open fail as after a rollback, and none of them runs ROLLBACK again.
  void undoneByStore() {
    if (depth_ > 0) undone_ = true;
  }
  // One rollback; true when the store runs its ROLLBACK (the first one to undo the whole).
  bool leaveRollingBack() {
    if (depth_ == 0) return false;
    const bool first = !undone_;
    undone_ = --depth_ > 0;
    return first;
  }

  // One commit: runs `outermost` (the store's COMMIT, and what a failed one needs) when this
  // pair is the outermost, and answers for the others: ok for an inner pair, a failure when a
  // rollback undid the transaction or none was begun.
  template <class RunCommit>
  Status commit(RunCommit&& outermost) {
    switch (leaveCommitting()) {
      case Commit::kNone:
        return noneStatus();
      case Commit::kUndone:
        return undoneStatus();
      case Commit::kJoined:
        return Status::ok();
      case Commit::kOutermost:
        break;
    }
    return outermost();
  }

  static Status undoneStatus() {
    return Status::error(kStoreFault, "The transaction was rolled back: nothing of it is written");
  }
  static Status noneStatus() { return Status::error(kStoreFault, "No transaction to commit"); }

 private:
  int depth_ = 0;
  bool undone_ = false;  // a rollback undid the transaction; the enclosing pairs still open
};

}  // namespace host
