/*
 * Steps counted by SQLite's progress handler become calls of tell_, made when the estimate's whole
 * percent moves. When a waiter tells, the check's thread writes shown_ under mutex_, and the
 * caller's thread compares it with its own told_ and calls tell_ with the mutex released. attach
 * must come before the check and detach after it, since detach sets ended_, without which
 * waitAndTell would not return.
 */
#include "host/sqlite/integrity_check_progress.h"

#include <algorithm>
#include <utility>

namespace host::sqlite {

namespace {

int percentOf(std::int64_t done, std::int64_t pages) {
  return pages > 0 ? static_cast<int>(done * 100 / pages) : 0;
}

}  // namespace

IntegrityCheckProgress::IntegrityCheckProgress(std::int64_t pages, TableStore::CheckProgress tell)
    : pages_(pages), tell_(std::move(tell)) {}

// With 200 pages, 90,000 steps give 100; from 178,200 steps on the result stays at 198.
std::int64_t IntegrityCheckProgress::estimate(std::int64_t steps, std::int64_t pages) {
  // A store whose records take more steps than the measure would pass its total: the estimate
  // stops at 99 % until the check says it has ended.
  return std::min(steps / kStepsPerPage, pages * 99 / 100);
}

void IntegrityCheckProgress::attach(sqlite3* db, Telling telling) {
  telling_ = telling;
  if (tell_) sqlite3_progress_handler(db, kStepsPerCall, &IntegrityCheckProgress::onSteps, this);
}

void IntegrityCheckProgress::detach(sqlite3* db) {
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  {
    // Setting ended_ under the mutex keeps the waiter from missing it between its test and its
    // sleep.
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  moved_.notify_one();
}

int IntegrityCheckProgress::onSteps(void* self) {
  auto& p = *static_cast<IntegrityCheckProgress*>(self);
  if (p.telling_ == Telling::kTellAtOnce) {
    const std::int64_t done = estimate(++p.steps_ * kStepsPerCall, p.pages_);
    // Of 1,000 pages, going from 18 to 19 tells nothing; 20 moves 1 % to 2 % and is told.
    if (percentOf(done, p.pages_) != percentOf(p.shown_, p.pages_)) {
      p.shown_ = done;
      p.tell_(done, p.pages_);
    }
    return 0;  // go on
  }
  {
    const std::lock_guard<std::mutex> lock(p.mutex_);
    const std::int64_t done = estimate(++p.steps_ * kStepsPerCall, p.pages_);
    if (percentOf(done, p.pages_) == percentOf(p.shown_, p.pages_)) return 0;
    p.shown_ = done;
  }
  p.moved_.notify_one();
  return 0;
}

void IntegrityCheckProgress::tellFrom(sqlite3* db) {
  if (tell_)
    sqlite3_progress_handler(db, kStepsPerCall, &IntegrityCheckProgress::onCallerSteps, this);
}

void IntegrityCheckProgress::stopTellingFrom(sqlite3* db) {
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
}

int IntegrityCheckProgress::onCallerSteps(void* self) {
  auto& p = *static_cast<IntegrityCheckProgress*>(self);
  std::int64_t shown = 0;
  {
    const std::lock_guard<std::mutex> lock(p.mutex_);
    if (p.ended_ || p.shown_ == p.told_) return 0;
    shown = p.shown_;
  }
  // Needs no lock: only the caller's thread touches told_.
  p.told_ = shown;
  p.tell_(shown, p.pages_);
  return 0;  // go on
}

void IntegrityCheckProgress::waitAndTell() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Moves made while tell_ ran are merged: the test sees just the latest estimate.
    moved_.wait(lock, [&] { return ended_ || shown_ != told_; });
    if (ended_) break;
    told_ = shown_;
    // Told unlocked: the check's thread counts on meanwhile.
    lock.unlock();
    if (tell_) tell_(told_, pages_);
    lock.lock();
  }
}

void IntegrityCheckProgress::tellDone() {
  if (doneTold_ || !tell_) return;
  doneTold_ = true;
  tell_(pages_, pages_);
}

}  // namespace host::sqlite
