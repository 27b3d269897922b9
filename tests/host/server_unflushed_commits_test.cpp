// The server store's unflushed commits: the writes of a table marked as not needing durable
// commits (the lock records, the counter) outside a transaction commit without waiting for
// the server's log flush, yet are seen by another connection at once; other tables' writes,
// and every write inside a transaction, still wait for it. What each commit ran under is
// noted by a trigger that fires as the commit begins.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/invoice_tables.h"
#include "host/postgres/postgres_table_store.h"
#include "host/tcursor.h"
#include "host/transaction.h"
#include "tests/support/server_database.h"
#include "tests/support/shared_store.h"

namespace {

using host::TCursor;
using host::Value;

class ServerUnflushedCommitsTest : public ::testing::Test {
 protected:
  ServerUnflushedCommitsTest() : store_(testsupport::StoreKind::kServer) {
    // The test server flushes nothing by default; its sessions here wait for flushes unless told.
    store_.server()->execAsAdmin(
        "DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET synchronous_commit = on', "
        "current_database()); END $$");
    alice_ = store_.openSession("alice");
    bob_ = store_.openSession("bob");
    testsupport::createTables(*alice_, {data::masterSchema(), data::entityLockSchema()});
    alice_->sharedStore().setTableCommitsDurable(data::kEntityLockTable, false);
    // A deferred trigger runs at the commit, under the setting the commit waits by.
    store_.server()->execAsAdmin(
        "CREATE TABLE commit_log(n serial, tbl text, setting text);"
        "GRANT SELECT ON commit_log TO PUBLIC;"
        "CREATE FUNCTION note_commit() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS "
        "$$ BEGIN INSERT INTO commit_log(tbl, setting) "
        "VALUES (TG_TABLE_NAME, current_setting('synchronous_commit')); RETURN NULL; END $$;"
        "CREATE CONSTRAINT TRIGGER noted AFTER INSERT OR UPDATE OR DELETE ON \"Entitylk\" "
        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION note_commit();"
        "CREATE CONSTRAINT TRIGGER noted AFTER INSERT OR UPDATE OR DELETE ON \"MASTER.DB\" "
        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION note_commit()");
  }

  // The setting the latest noted commit ran under, or "none".
  std::string lastCommitSetting() {
    auto& server = dynamic_cast<host::postgres::PostgresTableStore&>(bob_->sharedStore());
    host::postgres::Result r;
    if (host::Status s = server.connection().exec(
            "SELECT coalesce((SELECT tbl || ' ' || setting FROM commit_log ORDER BY n DESC "
            "LIMIT 1), 'none')",
            {}, "read the log", &r);
        !s)
      return s.message();
    return PQgetvalue(r.get(), 0, 0);
  }

  bool post(std::string_view table, std::string_view field, int key) {
    return testsupport::postNewTo(*alice_, table,
                                  {{std::string(field), Value::text(data::formatKey(key))}});
  }
  bool postLock(int key) { return post(data::kEntityLockTable, "EntityID", key); }
  bool postInvoice(int key) { return post(data::kMasterTable, "InvoiceNumber", key); }

  std::int64_t count(std::string_view table) {
    TCursor c(*bob_);
    return c.open(table) ? c.nRecords() : -1;
  }

  testsupport::SharedStore store_;
  std::unique_ptr<host::Session> alice_, bob_;
};

TEST_F(ServerUnflushedCommitsTest, ALockRecordIsSeenAtOnceWithoutAFlush) {
  ASSERT_TRUE(postLock(1)) << alice_->errors().topMessage();
  EXPECT_EQ(lastCommitSetting(), "Entitylk off");
  EXPECT_EQ(count(data::kEntityLockTable), 1);
  {
    TCursor c(*alice_);
    ASSERT_TRUE(c.open(data::kEntityLockTable) && c.edit() && c.lockRecord() &&
                c.setFieldValue("UserID", Value::text("carol")) && c.unlockRecord());
    EXPECT_EQ(lastCommitSetting(), "Entitylk off");
    ASSERT_TRUE(c.deleteRecord());
  }
  EXPECT_EQ(lastCommitSetting(), "Entitylk off");
  EXPECT_EQ(count(data::kEntityLockTable), 0);
}

TEST_F(ServerUnflushedCommitsTest, OtherTablesAndTransactionsStillFlush) {
  ASSERT_TRUE(postInvoice(1));
  EXPECT_EQ(lastCommitSetting(), "MASTER.DB on");
  {
    host::Transaction txn(*alice_, host::Transaction::Tables::kShared);
    ASSERT_TRUE(txn.begin());
    ASSERT_TRUE(postLock(2));
    ASSERT_TRUE(txn.commit());
  }
  EXPECT_EQ(lastCommitSetting(), "Entitylk on");
  // The setting ends with the unflushed write: the next invoice is flushed again.
  ASSERT_TRUE(postLock(3));
  ASSERT_TRUE(postInvoice(4));
  EXPECT_EQ(lastCommitSetting(), "MASTER.DB on");
}

}  // namespace
