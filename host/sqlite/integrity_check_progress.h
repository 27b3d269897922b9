#pragma once
// How far SQLite's own check of the store's file (PRAGMA integrity_check) has come. SQLite
// says nothing of that itself; its progress handler is called every kStepsPerCall steps of
// the statement's virtual machine, and the check's steps grow with the pages it reads. The
// count of pages checked is therefore an estimate, from the steps so far against the steps
// the store's pages in use take (kStepsPerPage, measured on the store's own tables): it stays
// at 99 % at most until the check has ended, and is told as the whole once it has.
//
// The check runs on a thread of its own (SqliteTableStore::checkIntegrityAlongside) while the
// caller's thread does other work and then reports: the check's thread counts, the caller's
// thread tells, from its own statements while it works, then waiting. Or the check runs on
// the caller's thread and tells as it goes.

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "host/table_store.h"

namespace host::sqlite {

class IntegrityCheckProgress {
 public:
  // Steps of the check between two calls of the handler.
  static constexpr int kStepsPerCall = 1000;
  // Steps the check takes per page of the file in use, about: 910 to 930 on the invoice
  // tables, filled with 1,000 invoices or 1,000,000, of 10 line items each. The first part
  // of the check, a walk over every page, takes no steps (a fifth of its time there).
  static constexpr std::int64_t kStepsPerPage = 900;

  // A check of a file of `pages` pages in use, told to `tell` (may be empty: nothing told).
  IntegrityCheckProgress(std::int64_t pages, TableStore::CheckProgress tell);
  IntegrityCheckProgress(const IntegrityCheckProgress&) = delete;
  IntegrityCheckProgress& operator=(const IntegrityCheckProgress&) = delete;

  // Counts the steps of `db`'s statements until detach(). With kTellAtOnce the count is told
  // from the handler, on the check's own thread; with kTellFromWaiter, by waitAndTell.
  enum class Telling { kTellAtOnce, kTellFromWaiter };
  void attach(sqlite3* db, Telling telling);
  // Stops counting, and lets waitAndTell end. Call on the check's thread once it is done.
  void detach(sqlite3* db);
  // On the caller's thread while it works on `db`, its own connection: its statements tell
  // each move of the estimate as they run, until stopTellingFrom(db).
  void tellFrom(sqlite3* db);
  void stopTellingFrom(sqlite3* db);
  // On the caller's thread: tells each move of the estimate until detach() has been called.
  void waitAndTell();
  // Tells the whole, once: the check has ended and found what there is to find.
  void tellDone();

  // The pages checked, as estimated from `steps`: at most 99 % of `pages`.
  static std::int64_t estimate(std::int64_t steps, std::int64_t pages);

 private:
  static int onSteps(void* self);
  static int onCallerSteps(void* self);

  const std::int64_t pages_;
  const TableStore::CheckProgress tell_;
  Telling telling_ = Telling::kTellAtOnce;
  std::mutex mutex_;
  std::condition_variable moved_;
  std::int64_t steps_ = 0;   // guarded by mutex_ when told from the waiter
  std::int64_t shown_ = -1;  // the estimate last told, or made known to the waiter
  bool ended_ = false;
  std::int64_t told_ = -1;  // the estimate the caller's thread told last
  bool doneTold_ = false;
};

}  // namespace host::sqlite
