// The modes of the files the embedded store makes: chosen by the store, never by the umask of
// the account that happens to make them, so that the clerks sharing a directory through its
// group can all write every file of it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "data/invoice_tables.h"
#include "host/sqlite/sqlite_table_store.h"
#include "tests/support/assert_ok.h"
#include "tests/support/temp_dir.h"

namespace {

using host::sqlite::SqliteTableStore;

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 07777;  // no file: never a mode expected
  return st.st_mode & 07777;
}

TEST(StoreFileModesTest, TheStoresFilesTakeTheDirectorysAccessWhateverTheUmask) {
  struct Case {
    mode_t directory, umask, files;
  };
  const std::vector<Case> cases = {
      {0700, 0000, 0600},  // an account's own store: its files too
      {0700, 0022, 0600},
      {0770, 0077, 0660},  // a group's directory: its files writable for the group
      {0770, 0022, 0660},
      {02770, 0027, 0660},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::oct << "directory " << c.directory << ", umask " << c.umask);
    testsupport::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), c.directory), 0);
    const ScopedUmask mask(c.umask);
    {
      std::unique_ptr<SqliteTableStore> store;
      ASSERT_TRUE(SqliteTableStore::open(dir.path(), SqliteTableStore::OpenMode::kCreate, store));
      ASSERT_TRUE(store->createTable(data::masterSchema()));
      ASSERT_OK_AND_ASSIGN(
          const host::RowId id,
          store->insert(data::masterSchema(),
                        {host::Value::text("000000000001"), host::Value::text("Acme"),
                         host::Value::number(1), host::Value::blank()},
                        nullptr));
      ASSERT_TRUE(store->lockRecord(data::kMasterTable, id));
      for (const char* file : {"tables.sqlite", "tables.sqlite-wal", "tables.sqlite-shm"})
        EXPECT_EQ(modeOf(dir.sub(file)), c.files) << file;
      EXPECT_EQ(modeOf(dir.sub("MASTER.DB.lock")), c.files);
    }
    // The last form to close leaves them for the next, who would otherwise make them his own.
    EXPECT_EQ(modeOf(dir.sub("tables.sqlite-wal")), c.files);
    EXPECT_EQ(modeOf(dir.sub("tables.sqlite-shm")), c.files);
  }
}

}  // namespace
