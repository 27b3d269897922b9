#pragma once
// The host's error stack: every failing host operation pushes one entry; the form's error
// display reads and empties it. One stack per session (one user's running form).

#include <string>
#include <vector>

#include "host/status.h"

namespace host {

struct ErrorEntry {
  int code = kOk;
  std::string message;
  // Pushed by an event's default response that failed: the failure of that event, which the
  // user is shown even when the event around it (a button's, whose handler does not use the
  // result of the action it raised) succeeded.
  bool eventFailure = false;
};

// The rule for reading the top: a host operation that succeeds makes topCode() read kOk (and
// topMessage() "") until the next push, pop or clear, so that logic testing the outcome of the
// operation it just ran never sees an older entry. The entries stay; the host reveals them
// again (reveal()) before it shows the stack.
class ErrorStack {
 public:
  void push(int code, std::string message) {
    entries_.push_back({code, std::move(message)});
    hidden_ = false;
  }
  void push(const Status& status) { push(status.code(), status.message()); }
  // An entry that records why an event's default response failed.
  void pushEventFailure(int code, std::string message) {
    entries_.push_back({code, std::move(message), true});
    hidden_ = false;
  }
  // A refusal repeated by the same operation (a lock retried while another user holds the
  // record) stands once on the stack, not once per attempt.
  void pushUnlessRepeated(const Status& status) {
    if (status.code() == kRecordLocked && !entries_.empty() &&
        entries_.back().code == status.code() && entries_.back().message == status.message()) {
      hidden_ = false;
      return;
    }
    push(status);
  }

  // How a host operation's outcome reaches the logic, which answers bool: a failure is pushed
  // (pushUnlessRepeated), a success noted (noteSuccess). Answers whether it succeeded.
  bool report(const Status& status) {
    if (status) {
      noteSuccess();
    } else {
      pushUnlessRepeated(status);
    }
    return status.isOk();
  }

  // Top entry's code and message; kOk and "" on an empty stack, and right after a success.
  int topCode() const { return entries_.empty() || hidden_ ? kOk : entries_.back().code; }
  std::string topMessage() const {
    return entries_.empty() || hidden_ ? std::string() : entries_.back().message;
  }

  // A host operation succeeded.
  void noteSuccess() { hidden_ = !entries_.empty(); }
  // The entries are read by the top again, as before the error display.
  void reveal() { hidden_ = false; }

  void pop() {
    if (!entries_.empty()) entries_.pop_back();
    hidden_ = false;
  }
  void clear() {
    entries_.clear();
    hidden_ = false;
  }
  // Removes every entry that `drop` says so of, keeping the order of the rest.
  template <typename Predicate>
  void removeIf(Predicate drop) {
    std::erase_if(entries_, [&](const ErrorEntry& e) { return drop(e); });
    hidden_ = false;
  }
  bool empty() const { return entries_.empty(); }
  // Oldest first.
  const std::vector<ErrorEntry>& entries() const { return entries_; }

 private:
  std::vector<ErrorEntry> entries_;
  bool hidden_ = false;
};

// Drops, when it goes, every entry pushed since it was made: for work whose failures are no
// failure of the user's action (a notice, a clean-up after a failure already reported).
class ErrorStackMark {
 public:
  explicit ErrorStackMark(ErrorStack& errors) : errors_(errors), size_(errors.entries().size()) {}
  ~ErrorStackMark() {
    while (errors_.entries().size() > size_) errors_.pop();
  }
  ErrorStackMark(const ErrorStackMark&) = delete;
  ErrorStackMark& operator=(const ErrorStackMark&) = delete;

 private:
  ErrorStack& errors_;
  std::size_t size_;
};

}  // namespace host
