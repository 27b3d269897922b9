/*
 * Parks a thread in sigwait for the object's lifetime; registered paths and the stop flag are
 * shared with it under one mutex.
 */
#include "app/removed_on_signal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

namespace app {
namespace {

// SIGUSR1 only wakes the waiting thread when the object goes.
sigset_t waitedFor() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

RemovedOnSignal::RemovedOnSignal() {
  const sigset_t set = waitedFor();
  // Must come before the thread starts: the waiter inherits this mask, and sigwait needs the
  // signals blocked.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiter_ = std::thread([this] { waitForSignals(); });
}

RemovedOnSignal::~RemovedOnSignal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  // The flag is already set, so the woken waiter returns. If it is not yet in sigwait, the blocked
  // signal stays pending until it is.
  pthread_kill(waiter_.native_handle(), SIGUSR1);
  waiter_.join();
  const sigset_t set = waitedFor();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void RemovedOnSignal::add(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  paths_.push_back(path);
}

void RemovedOnSignal::waitForSignals() {
  const sigset_t set = waitedFor();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    if (signal == SIGUSR1) continue;
    for (const std::string& path : paths_) {
      std::error_code ec;
      // The error code form lets a failed removal pass, so later paths are still tried.
      std::filesystem::remove_all(path, ec);
    }
    // Ended by the signal itself: its default action, now that nothing blocks it.
    ::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::kill(::getpid(), signal);
    // The signal sent above stays pending while blocked; unblocking it here delivers it.
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    return;
  }
}

}  // namespace app
