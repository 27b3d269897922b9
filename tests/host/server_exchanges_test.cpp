// What the server store sends for a cursor's record steps, counted from the connection's
// protocol trace: a step's statements go to the server in as few exchanges as its guarantee
// allows (a lock with its reread, a write with its commit and its release, a transaction's
// BEGIN with its first statement), and a transaction's
// deletes of records it read, and its inserts, go many to a statement rather than one each.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "bench/server_traffic.h"
#include "data/invoice_tables.h"
#include "host/postgres/postgres_table_store.h"
#include "host/tcursor.h"
#include "host/transaction.h"
#include "tests/support/shared_store.h"

namespace {

using host::TCursor;
using host::Value;

Value key(int i) { return Value::text(data::formatKey(i)); }

struct Case {
  const char* name;
  // Run before counting, on a cursor on MASTER.DB in edit mode over invoices 1 to 100.
  std::function<bool(host::Session&, TCursor&)> before;
  std::function<bool(host::Session&, TCursor&)> counted;
  int statements, commits, roundTrips;  // at most
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class ServerExchangesTest : public ::testing::TestWithParam<Case> {};

TEST_P(ServerExchangesTest, AStepSendsNoMoreThanItsGuaranteeNeeds) {
  const Case& c = GetParam();
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  auto alice = store.openSession("alice");
  testsupport::createTables(*alice, {data::masterSchema()});
  TCursor cursor(*alice);
  ASSERT_TRUE(cursor.open("MASTER.DB") && cursor.edit());
  for (int i = 1; i <= 100; ++i)
    ASSERT_TRUE(testsupport::postNew(cursor, {{"InvoiceNumber", key(i)}}));
  ASSERT_TRUE(cursor.home());
  ASSERT_TRUE(c.before(*alice, cursor)) << alice->errors().topMessage();
  auto& server = dynamic_cast<host::postgres::PostgresTableStore&>(alice->sharedStore());
  bool done = false;
  const bench::ServerTraffic got =
      bench::countTraffic(server.connection().raw(), [&] { done = c.counted(*alice, cursor); });
  ASSERT_TRUE(done) << alice->errors().topMessage();
  EXPECT_EQ(got.failures, 0);
  EXPECT_LE(got.statements, c.statements) << got.describe();
  EXPECT_LE(got.commits, c.commits) << got.describe();
  EXPECT_LE(got.roundTrips, c.roundTrips) << got.describe();
}

// A record whose lock a commit lets go is read again with the COMMIT, in its exchange, and
// kept: the form that shows it again after the commit asks nothing.
TEST(ServerExchangesAfterACommitTest, TheRecordACommitLetsGoIsReadWithIt) {
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  auto alice = store.openSession("alice");
  testsupport::createTables(*alice, {data::masterSchema()});
  TCursor master(*alice);
  ASSERT_TRUE(master.open("MASTER.DB") && master.edit() &&
              testsupport::postNew(master, {{"InvoiceNumber", key(1)}}) && master.home() &&
              master.lockRecord());
  auto& server = dynamic_cast<host::postgres::PostgresTableStore&>(alice->sharedStore());
  {
    host::Transaction txn(*alice, host::Transaction::Tables::kShared);
    ASSERT_TRUE(txn.begin() && master.setFieldValue("Name", Value::text("Changed")) &&
                master.unlockRecord() && txn.commit())
        << alice->errors().topMessage();
  }
  bool done = false;
  const bench::ServerTraffic got = bench::countTraffic(server.connection().raw(), [&] {
    TCursor again(*alice);
    done = again.attach(master) && again.fieldValue("Name") == Value::text("Changed");
  });
  ASSERT_TRUE(done) << alice->errors().topMessage();
  EXPECT_EQ(got.roundTrips, 0) << got.describe();
}

// What was read of one table is kept across this connection's write of another: the master
// record read again after a lock record's post is not asked for; the lock table's own read
// after it is.
TEST(ServerExchangesAcrossTablesTest, AWriteOfOneTableKeepsWhatWasReadOfAnother) {
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  auto alice = store.openSession("alice");
  testsupport::createTables(*alice, {data::masterSchema(), data::entityLockSchema()});
  TCursor master(*alice), locks(*alice);
  ASSERT_TRUE(master.open("MASTER.DB") && master.edit() &&
              testsupport::postNew(master, {{"InvoiceNumber", key(1)}}) && master.home());
  ASSERT_TRUE(locks.open(data::kEntityLockTable) && locks.edit());
  TCursor lockReader(*alice);
  ASSERT_TRUE(lockReader.open(data::kEntityLockTable) && lockReader.isEmpty());
  auto& server = dynamic_cast<host::postgres::PostgresTableStore&>(alice->sharedStore());
  bool done = false;
  const bench::ServerTraffic got = bench::countTraffic(server.connection().raw(), [&] {
    TCursor again(*alice);
    done = testsupport::postNew(locks, {{"EntityID", key(1)}}) && again.attach(master) &&
           again.fieldValue("InvoiceNumber") == key(1);
  });
  ASSERT_TRUE(done) << alice->errors().topMessage();
  EXPECT_EQ(got.roundTrips, 1) << got.describe();
  // The lock table's reader reads it again, and finds the record posted.
  EXPECT_TRUE(lockReader.home());
  EXPECT_EQ(lockReader.nRecords(), 1);
  EXPECT_EQ(lockReader.fieldValue("EntityID"), key(1));
}

bool nothing(host::Session&, TCursor&) { return true; }

// A hundred new records, with invoice numbers from `first` on, posted by their unlocks in one
// transaction.
bool hundredInsertsInATransaction(host::Session& s, TCursor& c, int first) {
  host::Transaction txn(s, host::Transaction::Tables::kShared);
  if (!txn.begin()) return false;
  for (int i = first; i < first + 100; ++i)
    if (!c.insertRecord() || !c.setFieldValue("InvoiceNumber", key(i)) || !c.unlockRecord())
      return false;
  return txn.commit();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ServerExchangesTest,
    ::testing::Values(
        // The try for the lock, then the read, which sees what its last holder committed.
        Case{"LockWithItsReread", nothing,
             [](host::Session&, TCursor& c) { return c.lockRecord(); }, 2, 1, 1},
        // The write, then the lock handed to its transaction and let go, ending with the
        // commit at the exchange's end.
        Case{"WriteWithItsRelease", [](host::Session&, TCursor& c) { return c.lockRecord(); },
             [](host::Session&, TCursor& c) {
               return c.setFieldValue("Name", Value::text("N")) && c.unlockRecord();
             },
             2, 1, 1},
        // A transaction that wrote nothing sends nothing, its BEGIN put off with the first
        // statement that never came.
        Case{"TransactionThatWritesNothing", nothing,
             [](host::Session& s, TCursor&) {
               host::Transaction txn(s, host::Transaction::Tables::kShared);
               return txn.begin() && txn.commit();
             },
             16, 1, 12},
        Case{"NewRecordPostedByItsUnlock",
             [](host::Session&, TCursor& c) {
               return c.insertRecord() && c.setFieldValue("InvoiceNumber", key(200));
             },
             [](host::Session&, TCursor& c) { return c.unlockRecord(); }, 1, 1, 1},
        // The id drawn, locked and written by one statement.
        Case{"NewRecordPostedAndKeptLocked",
             [](host::Session&, TCursor& c) {
               return c.insertRecord() && c.setFieldValue("InvoiceNumber", key(200));
             },
             [](host::Session&, TCursor& c) { return c.postRecord(); }, 1, 1, 1},
        // Another cursor on a table the session has one on already: its first record read,
        // the table's definition not read again.
        Case{"CursorOnATableInUse", nothing,
             [](host::Session& s, TCursor&) {
               TCursor other(s);
               return other.open("MASTER.DB") && !other.isEmpty();
             },
             1, 1, 1},
        // A cursor attached to another on its record: the record read, and found in the view
        // by its fields.
        Case{"AttachedCursor", [](host::Session&, TCursor& c) { return c.nextRecord(); },
             [](host::Session& s, TCursor& c) {
               TCursor other(s);
               return other.attach(c) && other.fieldValue("InvoiceNumber") == key(2);
             },
             1, 1, 1},
        // Another cursor on a record just locked: what the lock read again is the record,
        // while nothing has changed.
        Case{"AttachedCursorOnALockedRecord",
             [](host::Session&, TCursor& c) { return c.lockRecord(); },
             [](host::Session& s, TCursor& c) {
               TCursor other(s);
               return other.attach(c) && other.fieldValue("InvoiceNumber") == key(1);
             },
             16, 1, 12},
        // A lone delete of a locked record: the delete, its lock handed to the delete's
        // transaction (so that it ends with the commit), and the reads of the record after it
        // and of the one before (for when there is none after), in one exchange.
        Case{"DeleteOfALockedRecord", [](host::Session&, TCursor& c) { return c.lockRecord(); },
             [](host::Session&, TCursor& c) {
               return c.deleteRecord() && c.fieldValue("InvoiceNumber") == key(2);
             },
             4, 1, 1},
        // The last record deleted: the record before it comes with the same exchange.
        Case{"DeleteOfTheLastRecord",
             [](host::Session&, TCursor& c) { return c.qLocate(key(100)) && c.lockRecord(); },
             [](host::Session&, TCursor& c) {
               return c.deleteRecord() && c.fieldValue("InvoiceNumber") == key(99);
             },
             4, 1, 1},
        // A scan of the hundred records: read ahead in two batches, the second short of what
        // it asked for, which ends the view.
        Case{"ScanOfAHundredRecords", nothing,
             [](host::Session&, TCursor& c) {
               int seen = 0;
               return c.scan([&](TCursor&) { return ++seen > 0; }) && seen == 100;
             },
             2, 2, 2},
        // A scan of a thousand: the first record, then batches growing eightfold, since each
        // is an exchange: 64, 512, and the last short of the 4,096 it asked for.
        Case{"ScanOfAThousandRecords",
             [](host::Session& s, TCursor& c) {
               host::Transaction txn(s, host::Transaction::Tables::kShared);
               if (!txn.begin()) return false;
               for (int i = 101; i <= 1000; ++i)
                 if (!c.insertRecord() || !c.setFieldValue("InvoiceNumber", key(i)) ||
                     !c.unlockRecord())
                   return false;
               return txn.commit() && c.home();
             },
             [](host::Session&, TCursor& c) {
               int seen = 0;
               return c.scan([&](TCursor&) { return ++seen > 0; }) && seen == 1000;
             },
             4, 4, 4},
        // A record this connection deleted is gone for good (ids are never used again): a
        // cursor opened on it is not asked for it, and stands on the first record. (The
        // delete goes with the reads after and before the record.)
        Case{"CursorOpenedOnARecordDeletedHere", nothing,
             [](host::Session& s, TCursor& c) {
               const std::optional<host::RowId> id = c.recordId();
               TCursor other(s);
               return id && c.deleteRecord() && other.openView("MASTER.DB", {}, id) &&
                      other.fieldValue("InvoiceNumber") == key(2);
             },
             6, 3, 3},
        // Inside a repeatable read, what was read stays as read until the transaction's own
        // writes: a second cursor's first record, and the records read, are not asked again.
        Case{"RecordsReadAgainInATransaction", nothing,
             [](host::Session& s, TCursor&) {
               host::Transaction txn(s, host::Transaction::Tables::kShared);
               TCursor first(s), second(s), third(s);
               return txn.begin() && first.open("MASTER.DB") && first.nextRecord() &&
                      second.open("MASTER.DB") && second.fieldValue("InvoiceNumber") == key(1) &&
                      third.attach(first) && third.fieldValue("InvoiceNumber") == key(2) &&
                      txn.commit();
             },
             4, 1, 3},
        // A hundred deletes: the reads ahead (in batches growing eightfold, each an exchange),
        // one probe of the locks and the deletes, a few statements each; the deletes put off
        // go with the next read.
        // Once a batch read ahead came back short, and the loop began at the view's first
        // record, nothing is read after or before the last record deleted, and the loop's last
        // look at the view is not asked either.
        Case{"HundredDeletesInATransaction", nothing,
             [](host::Session& s, TCursor& c) {
               host::Transaction txn(s, host::Transaction::Tables::kShared);
               if (!txn.begin()) return false;
               while (!c.isEmpty())
                 if (!c.deleteRecord()) return false;
               return txn.commit();
             },
             10, 1, 7},
        // A cursor opened in the transaction reads its first record with those after it, and
        // its delete loop goes on to them without a read of its own: the BEGIN with that read,
        // the probe, then the deletes with the reads ahead, the last ones with the COMMIT.
        Case{"DeleteLoopOfACursorOpenedInTheTransaction", nothing,
             [](host::Session& s, TCursor&) {
               host::Transaction txn(s, host::Transaction::Tables::kShared);
               TCursor loop(s);
               if (!txn.begin() || !loop.open("MASTER.DB") || !loop.edit()) return false;
               while (!loop.isEmpty())
                 if (!loop.deleteRecord()) return false;
               return txn.commit();
             },
             7, 1, 5},
        // The deletes put off last go with the inserts put off after them: a new record (its
        // ids drawn for more), the hundred and one deleted as above, ten new ones, all sent
        // with the COMMIT.
        Case{"DeletesThenInsertsInATransaction", nothing,
             [](host::Session& s, TCursor& c) {
               host::Transaction txn(s, host::Transaction::Tables::kShared);
               auto insert = [&](int i) {
                 return c.insertRecord() && c.setFieldValue("InvoiceNumber", key(i)) &&
                        c.unlockRecord();
               };
               if (!txn.begin() || !insert(200) || !c.home()) return false;
               while (!c.isEmpty())
                 if (!c.deleteRecord()) return false;
               for (int i = 301; i <= 310; ++i)
                 if (!insert(i)) return false;
               return txn.commit();
             },
             14, 1, 8},
        // After a transaction that inserted, the next one's ids are drawn alongside its BEGIN,
        // even when its first statement is a read: the BEGIN, the draw and the read; the
        // insert; the COMMIT.
        Case{"IdsDrawnWithTheBeginOfATransactionThatReadsFirst",
             [](host::Session& s, TCursor& c) { return hundredInsertsInATransaction(s, c, 201); },
             [](host::Session& s, TCursor& c) {
               host::Transaction txn(s, host::Transaction::Tables::kShared);
               TCursor other(s);
               return txn.begin() && other.open("MASTER.DB") && other.edit() && c.insertRecord() &&
                      c.setFieldValue("InvoiceNumber", key(400)) && c.unlockRecord() &&
                      txn.commit();
             },
             5, 1, 3},
        // A write in a transaction takes the inserts put off before it along in its exchange:
        // the BEGIN with the new cursor's first read, the id drawn, the insert with the write
        // and its release, the COMMIT (with the record let go read again after it).
        Case{"WriteAfterAnInsertPutOff", [](host::Session&, TCursor& c) { return c.lockRecord(); },
             [](host::Session& s, TCursor& c) {
               host::Transaction txn(s, host::Transaction::Tables::kShared);
               TCursor other(s);
               return txn.begin() && other.open("MASTER.DB") && other.edit() &&
                      other.insertRecord() && other.setFieldValue("InvoiceNumber", key(200)) &&
                      other.unlockRecord() && c.setFieldValue("Name", Value::text("N")) &&
                      c.unlockRecord() && txn.commit();
             },
             8, 1, 4},
        // A hundred new records posted by their unlocks: the ids drawn ahead (in doubling
        // batches) and the inserts made together at the commit.
        Case{"HundredInsertsInATransaction", nothing,
             [](host::Session& s, TCursor& c) { return hundredInsertsInATransaction(s, c, 201); },
             10, 1, 9},
        // After such a transaction the next one like it draws its ids at once, with its BEGIN;
        // then its inserts, then its COMMIT.
        Case{"HundredInsertsAfterATransactionLikeIt",
             [](host::Session& s, TCursor& c) { return hundredInsertsInATransaction(s, c, 201); },
             [](host::Session& s, TCursor& c) { return hundredInsertsInATransaction(s, c, 301); },
             4, 1, 3}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
