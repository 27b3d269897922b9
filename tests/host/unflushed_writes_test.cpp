// The embedded store's unflushed writes: a table marked as not needing durable commits (the
// lock records) is written outside a transaction without a disk flush, yet seen by another
// connection at once; other tables' writes, and every write inside a transaction, still
// flush. Flushes are counted by SQLite's file system calls.

#include <gtest/gtest.h>

#include <memory>

#include "data/invoice_tables.h"
#include "host/sqlite/sync_count.h"
#include "host/tcursor.h"
#include "host/transaction.h"
#include "tests/support/shared_store.h"

namespace {

using host::TCursor;
using host::Value;

class UnflushedWritesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host::sqlite::installSyncCounter(); }

  UnflushedWritesTest() : alice_(store_.openSession("alice")), bob_(store_.openSession("bob")) {
    testsupport::createTables(*alice_, {data::masterSchema(), data::entityLockSchema()});
    alice_->sharedStore().setTableCommitsDurable(data::kEntityLockTable, false);
  }

  // The flushes that `write` makes.
  template <typename Write>
  std::int64_t flushesOf(Write&& write) {
    const std::int64_t before = host::sqlite::syncCount();
    write();
    return host::sqlite::syncCount() - before;
  }

  bool post(std::string_view table, std::string_view field, int key) {
    return testsupport::postNewTo(*alice_, table,
                                  {{std::string(field), Value::text(data::formatKey(key))}});
  }
  bool postLock(int key) { return post(data::kEntityLockTable, "EntityID", key); }
  bool postInvoice(int key) { return post(data::kMasterTable, "InvoiceNumber", key); }

  static std::int64_t count(host::Session& session, std::string_view table) {
    TCursor c(session);
    return c.open(table) ? c.nRecords() : -1;
  }

  testsupport::SharedStore store_;
  std::unique_ptr<host::Session> alice_, bob_;
};

TEST_F(UnflushedWritesTest, ALockRecordIsSeenAtOnceWithoutAFlush) {
  ASSERT_TRUE(host::sqlite::syncCounterInstalled());
  EXPECT_EQ(flushesOf([&] { ASSERT_TRUE(postLock(1)); }), 0);
  EXPECT_EQ(count(*bob_, data::kEntityLockTable), 1);
  EXPECT_EQ(flushesOf([&] {
              TCursor c(*alice_);
              ASSERT_TRUE(c.open(data::kEntityLockTable) && c.edit() && c.deleteRecord());
            }),
            0);
  EXPECT_EQ(count(*bob_, data::kEntityLockTable), 0);
}

TEST_F(UnflushedWritesTest, OtherTablesAndTransactionsStillFlush) {
  EXPECT_GE(flushesOf([&] { ASSERT_TRUE(postInvoice(1)); }), 1);
  EXPECT_GE(flushesOf([&] {
              host::Transaction txn(*alice_, host::Transaction::Tables::kShared);
              ASSERT_TRUE(txn.begin());
              ASSERT_TRUE(postLock(2));
              ASSERT_TRUE(txn.commit());
            }),
            1);
  // The setting is back after an unflushed write: the next invoice flushes again.
  ASSERT_TRUE(postLock(3));
  EXPECT_GE(flushesOf([&] { ASSERT_TRUE(postInvoice(4)); }), 1);
}

}  // namespace
