// How far the store's own check of its file has come, told on the caller's thread: while that
// thread works, its own statements tell each move the check has made; waiting afterwards tells
// the rest; nothing passes 99 % before the check has said it is done.

#include "host/sqlite/integrity_check_progress.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <vector>

namespace {

using host::sqlite::IntegrityCheckProgress;

class Db {
 public:
  Db() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* get() const { return db_; }
  // A statement of many steps: enough for the handler to be called a few times.
  void work() const {
    ASSERT_EQ(sqlite3_exec(db_,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 20000) SELECT count(*) FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(IntegrityCheckProgressTest, TheCallersOwnStatementsTellTheCheckAsItMoves) {
  std::vector<std::int64_t> told;
  // Few pages, so that every call of the check's handler moves the estimate.
  constexpr std::int64_t kPages = 100;
  IntegrityCheckProgress progress(kPages, [&](std::int64_t done, std::int64_t total) {
    EXPECT_EQ(total, kPages);
    told.push_back(done);
  });
  Db check, caller;
  progress.attach(check.get(), IntegrityCheckProgress::Telling::kTellFromWaiter);
  check.work();  // counted, told to nobody yet: the check's thread never tells
  EXPECT_TRUE(told.empty());

  progress.tellFrom(caller.get());
  caller.work();
  progress.stopTellingFrom(caller.get());
  ASSERT_EQ(told.size(), 1u);  // where the check stands, once: it has not moved since
  EXPECT_GT(told.back(), 0);

  check.work();
  progress.detach(check.get());
  progress.waitAndTell();  // the check has ended: the waiter tells no more than it saw
  progress.tellDone();
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told.back(), kPages);
  for (std::size_t i = 0; i + 1 < told.size(); ++i) EXPECT_LT(told[i], kPages * 99 / 100 + 1);
}

}  // namespace
