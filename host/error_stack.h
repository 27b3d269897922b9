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
};

class ErrorStack {
 public:
  void push(int code, std::string message) { entries_.push_back({code, std::move(message)}); }
  void push(const Status& status) { push(status.code(), status.message()); }

  // Top entry's code and message; kOk and "" on an empty stack.
  int topCode() const { return entries_.empty() ? kOk : entries_.back().code; }
  std::string topMessage() const {
    return entries_.empty() ? std::string() : entries_.back().message;
  }

  void pop() {
    if (!entries_.empty()) entries_.pop_back();
  }
  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  // Oldest first.
  const std::vector<ErrorEntry>& entries() const { return entries_; }

 private:
  std::vector<ErrorEntry> entries_;
};

}  // namespace host
