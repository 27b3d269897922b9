#pragma once
// Directories a command made for itself and removes when it ends, also when it is ended by
// SIGTERM or SIGINT. Those two signals are taken by a thread of its own (sigwait), which
// removes the directories and then ends the program by the same signal, so that whoever sent
// it sees the program end as it would have.
//
// Construct it before any other thread starts: the signals are blocked in the constructing
// thread, and only threads started after it inherit that.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace app {

class RemovedOnSignal {
 public:
  RemovedOnSignal();
  // Restores the signals' delivery; removes nothing (the directories' owners do).
  ~RemovedOnSignal();
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

  // A directory to remove, with all it holds, should a signal end the program.
  void add(const std::string& path);

 private:
  void waitForSignals();

  std::mutex mutex_;
  std::vector<std::string> paths_;
  bool stopping_ = false;
  std::thread waiter_;
};

}  // namespace app
