// Files of a shared store that this account cannot write, because another account made them
// for itself: every change they stop is refused naming the file and its owner, and the store's
// check lists them, with any trigger or view that invoiceform did not make.
//
// Another account is a child process that gives up root for a throwaway user id; run as any
// other user the tests that need one are skipped (a non-root process cannot become another).

#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/invoice_tables.h"
#include "host/sqlite/sqlite_table_store.h"
#include "tests/support/assert_ok.h"
#include "tests/support/other_account.h"
#include "tests/support/temp_dir.h"

namespace {

using host::sqlite::SqliteTableStore;

constexpr uid_t kNobody = 65534;  // the owner of the other account's files

// Runs `work` as the other account and returns what it returned.
std::string asOtherAccount(const std::function<std::string()>& work) {
  std::string out;
  (void)testsupport::asOtherAccount(
      [&](std::string& printed) {
        printed = work();
        return 0;
      },
      out);
  return out;
}

std::string nobodysName() {
  const passwd* account = ::getpwuid(kNobody);
  return account ? account->pw_name : "the account " + std::to_string(kNobody);
}

// A store that every account may write (directory 0777, files 0666) with MASTER.DB and one
// invoice, made by this process; `spoil` then gives one of its files to kNobody, mode 0644.
class ForeignFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as a second account";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
    std::unique_ptr<SqliteTableStore> store;
    ASSERT_TRUE(SqliteTableStore::open(dir_.path(), SqliteTableStore::OpenMode::kCreate, store));
    ASSERT_TRUE(store->createTable(data::masterSchema()));
    ASSERT_OK_AND_ASSIGN(const host::RowId id,
                         store->insert(data::masterSchema(), invoice("000000000001"), nullptr));
    ASSERT_TRUE(store->lockRecord(data::kMasterTable, id));
    for (const char* file :
         {"tables.sqlite", "tables.sqlite-wal", "tables.sqlite-shm", "MASTER.DB.lock"})
      ASSERT_EQ(::chmod(dir_.sub(file).c_str(), 0666), 0) << file;
  }

  void spoil(const std::string& file) {
    ASSERT_EQ(::chown(dir_.sub(file).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(dir_.sub(file).c_str(), 0644), 0);
  }

  static std::vector<host::Value> invoice(const std::string& number) {
    return {host::Value::text(number), host::Value::text("Acme"), host::Value::number(1),
            host::Value::blank()};
  }

  // As the other account: the message of the first failure of opening the store, inserting an
  // invoice and locking it, then each problem the store's check lists, one a line.
  std::string changeAndCheck() {
    const std::string number = "00000000000" + std::to_string(++changes_);
    return asOtherAccount([this, number] {
      std::unique_ptr<SqliteTableStore> store;
      host::Status s =
          SqliteTableStore::open(dir_.path(), SqliteTableStore::OpenMode::kExisting, store);
      if (!s) return "open: " + s.message();
      std::string out;
      s = store->insert(data::masterSchema(), invoice(number), nullptr).status();
      if (s) s = store->lockRecord(data::kMasterTable, 1);
      out += s ? "changed\n" : "refused: " + s.message() + "\n";
      std::vector<std::string> problems;
      s = store->checkIntegrity(problems);
      if (!s) out += "check failed: " + s.message() + "\n";
      for (const std::string& p : problems) out += "PROBLEM: " + p + "\n";
      return out;
    });
  }

  testsupport::TempDir dir_;
  int changes_ = 1;  // each change inserts an invoice of a number of its own
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(ForeignFilesTest, AFileOfAnotherAccountsIsNamedWithItsOwnerWhereverItStopsAChange) {
  struct Case {
    const char* file;
    std::string refusal;  // what the refused change says
    std::string problem;  // how the check's problem begins
  };
  const std::string owner = nobodysName();
  const std::vector<Case> cases = {
      {"tables.sqlite-wal",
       "The store's write-ahead file " + dir_.sub("tables.sqlite-wal") + " belongs to " + owner +
           " and is not writable for you",
       "The store's write-ahead file " + dir_.sub("tables.sqlite-wal") + " belongs to " + owner +
           " and is not writable for you: no change can be stored until it is"},
      {"tables.sqlite-shm",
       "The store's shared-memory file " + dir_.sub("tables.sqlite-shm") + " belongs to " + owner +
           " and is not writable for you",
       "The store's shared-memory file " + dir_.sub("tables.sqlite-shm") + " belongs to " + owner +
           " and is not writable for you"},
      {"MASTER.DB.lock",
       "The store's lock file " + dir_.sub("MASTER.DB.lock") + " belongs to " + owner +
           " and is not writable for you: its records cannot be locked",
       "The store's lock file " + dir_.sub("MASTER.DB.lock") + " belongs to " + owner +
           " and cannot be opened for reading and writing"},
  };
  ASSERT_EQ(changeAndCheck(), "changed\n") << "the store is sound before any file is spoilt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    spoil(c.file);
    const std::string seen = changeAndCheck();
    EXPECT_TRUE(contains(seen, "refused: " + c.refusal)) << seen;
    EXPECT_TRUE(contains(seen, "PROBLEM: " + c.problem)) << seen;
    ASSERT_EQ(::chown(dir_.sub(c.file).c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(dir_.sub(c.file).c_str(), 0666), 0);
  }
}

// A store that another account may only read, closed by a program that removed its -wal and
// -shm (as SQLite does when the last connection closes without keeping them), is read as it
// stands: its last commit is in the database file.
TEST(ReadOnlyStoreTest, AnotherAccountReadsAStoreWithoutItsWalFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as a second account";
  testsupport::TempDir dir;
  {
    std::unique_ptr<SqliteTableStore> store;
    ASSERT_TRUE(SqliteTableStore::open(dir.path(), SqliteTableStore::OpenMode::kCreate, store));
    ASSERT_TRUE(store->createTable(data::masterSchema()));
    ASSERT_TRUE(store->insert(data::masterSchema(),
                              {host::Value::text("000000000001"), host::Value::text("Acme"),
                               host::Value::number(1), host::Value::blank()},
                              nullptr));
  }
  for (const char* file : {"tables.sqlite-wal", "tables.sqlite-shm"})
    ASSERT_EQ(::unlink(dir.sub(file).c_str()), 0) << file;
  ASSERT_EQ(::chmod(dir.sub("tables.sqlite").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string seen = asOtherAccount([&] {
    std::unique_ptr<SqliteTableStore> store;
    host::Status s =
        SqliteTableStore::open(dir.path(), SqliteTableStore::OpenMode::kExisting, store);
    if (!s) return "open: " + s.message();
    const host::StatusOr<std::int64_t> n = store->count(data::masterSchema(), {});
    return n ? std::to_string(*n) + " invoice(s)" : "count: " + n.status().message();
  });
  EXPECT_EQ(seen, "1 invoice(s)");
}

// A trigger runs inside every clerk's writes: one the store did not make is reported.
TEST(UnknownObjectsTest, TheCheckListsTriggersAndViewsTheStoreDidNotMake) {
  testsupport::TempDir dir;
  {
    std::unique_ptr<SqliteTableStore> store;
    ASSERT_TRUE(SqliteTableStore::open(dir.path(), SqliteTableStore::OpenMode::kCreate, store));
    ASSERT_TRUE(store->createTable(data::masterSchema()));
    std::vector<std::string> problems;
    ASSERT_TRUE(store->checkIntegrity(problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.sub("tables.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER \"copy out\" AFTER INSERT ON \"MASTER.DB\" BEGIN "
                         "SELECT 1; END; CREATE VIEW names AS SELECT Name FROM \"MASTER.DB\";",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  std::unique_ptr<SqliteTableStore> store;
  ASSERT_TRUE(SqliteTableStore::open(dir.path(), SqliteTableStore::OpenMode::kExisting, store));
  std::vector<std::string> problems;
  ASSERT_TRUE(store->checkIntegrity(problems));
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "The table store holds a trigger it does not know: \"copy out\" (not "
                          "made by invoiceform)",
                          "The table store holds a view it does not know: \"names\" (not made by "
                          "invoiceform)"}));
}

}  // namespace
