// What the server store promises beyond the store interface: the tables are ordinary SQL
// tables any client can read and write, the session's user is the role the server
// authenticated, and a change made with plain SQL is seen by the forms.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/invoice_tables.h"
#include "host/postgres/postgres_table_store.h"
#include "host/table.h"
#include "host/tcursor.h"
#include "host/transaction.h"
#include "tests/support/assert_ok.h"
#include "tests/support/change_notice.h"
#include "tests/support/shared_store.h"
#include "tests/support/value_printer.h"

namespace {

using host::TCursor;
using host::Value;

class ServerStoreTest : public ::testing::Test {
 protected:
  ServerStoreTest() : alice_(store_.openSession("alice")) {
    testsupport::createTables(*alice_, data::sharedSchemas());
  }

  // Every row of a query run by a plain client as `role`, columns joined by '|'.
  std::vector<std::string> query(const std::string& sql, const std::string& role = "bob") {
    const std::string conninfo = store_.location().text + " user=" + role;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    std::vector<std::string> rows;
    PGresult* r = PQexec(conn, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK)
        << PQerrorMessage(conn);
    for (int i = 0; i < PQntuples(r); ++i) {
      std::string row;
      for (int f = 0; f < PQnfields(r); ++f)
        row += (f ? "|" : "") + std::string(PQgetisnull(r, i, f) ? "NULL" : PQgetvalue(r, i, f));
      rows.push_back(row);
    }
    PQclear(r);
    PQfinish(conn);
    return rows;
  }

  // The query that counts the record locks alice's connection holds.
  std::string aliceRecordLocks() {
    auto& server = dynamic_cast<host::postgres::PostgresTableStore&>(alice_->sharedStore());
    return "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 2 AND "
           "classid = 1229324291 AND pid = " +
           std::to_string(PQbackendPID(server.connection().raw()));
  }

  testsupport::SharedStore store_{testsupport::StoreKind::kServer};
  std::unique_ptr<host::Session> alice_;
};

TEST_F(ServerStoreTest, TablesHaveTheFieldsNamesAndSqlTypes) {
  EXPECT_EQ(
      query("SELECT column_name, data_type, character_maximum_length FROM "
            "information_schema.columns WHERE table_name = 'DETAIL.DB' ORDER BY "
            "ordinal_position"),
      (std::vector<std::string>{
          "_id|bigint|NULL", "itemNumber|character varying|12", "SequenceNumber|smallint|NULL",
          "InvoiceNumber|character varying|12", "Quantity|double precision|NULL",
          "Description|character varying|40", "Amount|numeric|NULL"}));
  EXPECT_EQ(query("SELECT data_type FROM information_schema.columns WHERE table_name = "
                  "'MASTER.DB' AND column_name = 'Date'"),
            std::vector<std::string>{"date"});
}

TEST_F(ServerStoreTest, AmountsAreExactDecimalsThatTheServerAddsUpAsShown) {
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("DETAIL.DB") && c.edit());
  int item = 0;
  for (double amount : {0.10, 0.20, 0.30, 1234567890123.45}) {
    ASSERT_TRUE(testsupport::postNew(
        c, {{"itemNumber", Value::text("00000000000" + std::to_string(++item))},
            {"InvoiceNumber", Value::text("000000000001")},
            {"Amount", Value::number(amount)}}));
  }
  EXPECT_EQ(query("SELECT sum(\"Amount\") FROM \"DETAIL.DB\" WHERE \"Amount\" < 1"),
            std::vector<std::string>{"0.6"});  // in double precision 0.6000000000000001
  EXPECT_EQ(query("SELECT \"Amount\" FROM \"DETAIL.DB\" WHERE \"itemNumber\" = '000000000004'"),
            std::vector<std::string>{"1234567890123.45"});
  ASSERT_TRUE(c.qLocate(Value::text("000000000001")));
  EXPECT_EQ(c.fieldValue("Amount"), Value::number(0.10));
  ASSERT_TRUE(c.qLocate(Value::text("000000000004")));
  EXPECT_EQ(c.fieldValue("Amount"), Value::number(1234567890123.45));
}

// Forms of two layouts of the store's bookkeeping would not see each other's record locks: a
// store of another layout is not opened, and the message says whose it is.
TEST_F(ServerStoreTest, AStoreOfAnotherLayoutIsNotOpened) {
  struct Case {
    const char* change;  // to the store's layout record, as its administrator
    const char* said;
  };
  for (const Case& c : {Case{"UPDATE \"_store_version\" SET version = 3",
                             "by a newer version of invoiceform (store layout 3"},
                        Case{"DROP TABLE \"_store_version\"",
                             "by an earlier version of invoiceform (store layout 1"}}) {
    SCOPED_TRACE(c.change);
    query(c.change, "postgres");
    const host::Status s = host::Session::open(store_.location().asRole("bob"), "", "bob").status();
    EXPECT_EQ(s.code(), host::kStructureMismatch) << s.message();
    EXPECT_NE(s.message().find(c.said), std::string::npos) << s.message();
  }
}

TEST_F(ServerStoreTest, APostIsReadableWithPlainSqlAndAPlainSqlChangeIsShown) {
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", Value::text("000000000007")},
                                       {"Name", Value::text("Acme")},
                                       {"Amount", Value::number(12.5)},
                                       {"Date", Value::date(*host::Date::fromYmd(2026, 12, 22))}}));
  EXPECT_EQ(query("SELECT \"InvoiceNumber\", \"Name\", \"Amount\", \"Date\" FROM \"MASTER.DB\""),
            std::vector<std::string>{"000000000007|Acme|12.5|2026-12-22"});

  ASSERT_OK_AND_ASSIGN(const std::uint64_t before, alice_->sharedStore().changeStamp());
  query("UPDATE \"MASTER.DB\" SET \"Name\" = 'Changed by SQL'");
  ASSERT_OK_AND_ASSIGN(const std::uint64_t after,
                       testsupport::stampOnceTold(alice_->sharedStore(), before));
  EXPECT_NE(after, before);
  ASSERT_TRUE(c.resync());
  EXPECT_EQ(c.fieldValue("Name"), Value::text("Changed by SQL"));
}

// A reader that takes the stamp while another client's change is not yet committed must see
// the stamp move again once it is, or it would keep showing the old records.
TEST_F(ServerStoreTest, TheStampMovesWhenAChangeCommitsNotBefore) {
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", Value::text("000000000001")}}));
  PGconn* writer = PQconnectdb((store_.location().text + " user=bob").c_str());
  auto run = [&](const char* sql) {
    PGresult* r = PQexec(writer, sql);
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(writer);
    PQclear(r);
  };
  run("BEGIN");
  run("UPDATE \"MASTER.DB\" SET \"Name\" = 'Uncommitted'");
  ASSERT_OK_AND_ASSIGN(const std::uint64_t during, alice_->sharedStore().changeStamp());
  ASSERT_TRUE(c.resync());
  EXPECT_TRUE(c.fieldValue("Name").isBlank());
  run("COMMIT");
  PQfinish(writer);
  ASSERT_OK_AND_ASSIGN(const std::uint64_t after,
                       testsupport::stampOnceTold(alice_->sharedStore(), during));
  EXPECT_NE(after, during);
}

// An idle form looks at the store again and again (the change stamp, the status line's count
// and position): while nothing has changed, none of it reaches the server.
TEST_F(ServerStoreTest, LookingAgainWhileNothingChangedSendsNothing) {
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  for (const char* number : {"000000000001", "000000000002", "000000000003"})
    ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", Value::text(number)}}));
  host::TableStore& store = alice_->sharedStore();
  const host::StoredRow last{*c.recordId(), c.values()};
  auto look = [&](std::int64_t& count, std::size_t& before) {
    std::vector<host::StoredRow> rows;
    ASSERT_TRUE(store.changeStamp());
    count = c.nRecords();
    ASSERT_TRUE(store.read(c.schema(), c.view(), host::Seek::kBefore, &last, 10001, rows));
    before = rows.size();
  };
  std::int64_t count = 0;
  std::size_t before = 0;
  look(count, before);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(before, 2u);

  PGconn* conn = dynamic_cast<host::postgres::PostgresTableStore&>(store).connection().raw();
  std::FILE* trace = std::tmpfile();
  ASSERT_NE(trace, nullptr);
  PQtrace(conn, trace);
  for (int i = 0; i < 3; ++i) look(count, before);
  PQuntrace(conn);
  EXPECT_EQ(std::ftell(trace), 0) << "the idle looks reached the server";
  std::fclose(trace);

  // Once another client's change is told, the next look reads afresh.
  ASSERT_OK_AND_ASSIGN(const std::uint64_t stamp, store.changeStamp());
  query("INSERT INTO \"MASTER.DB\"(\"InvoiceNumber\") VALUES('000000000000')");
  ASSERT_TRUE(testsupport::stampOnceTold(store, stamp));
  look(count, before);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(before, 3u);
}

// Telling the forms of a change writes no row that every writer shares: a transaction left
// open in another client holds up no write of other records.
TEST_F(ServerStoreTest, AnOpenTransactionElsewhereHoldsUpNoWriteOfOtherRecords) {
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", Value::text("000000000001")}}));
  PGconn* other = PQconnectdb((store_.location().text + " user=bob").c_str());
  for (const char* sql : {"BEGIN",
                          "UPDATE \"MASTER.DB\" SET \"Name\" = 'held' WHERE \"InvoiceNumber\" = "
                          "'000000000001'"}) {
    PGresult* r = PQexec(other, sql);
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(other);
    PQclear(r);
  }
  EXPECT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", Value::text("000000000002")}}))
      << alice_->errors().topMessage();
  PQfinish(other);
}

// Another application's advisory lock on a number is no record lock of the form's, whatever
// record id the number equals.
TEST_F(ServerStoreTest, AnotherApplicationsAdvisoryLockIsNoRecordLock) {
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", Value::text("000000000001")}}));
  const std::string id = std::to_string(*c.recordId());
  PGconn* other = PQconnectdb((store_.location().text + " user=bob").c_str());
  PGresult* r = PQexec(other, ("SELECT pg_advisory_lock(" + id + ")").c_str());
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(other);
  PQclear(r);
  ASSERT_OK_AND_ASSIGN(const bool held,
                       alice_->sharedStore().probeRecordLock("MASTER.DB", *c.recordId()));
  EXPECT_FALSE(held);
  EXPECT_TRUE(c.lockRecord()) << alice_->errors().topMessage();
  PQfinish(other);
}

// The lock of a record deleted is let go with the connection's next statement.
TEST_F(ServerStoreTest, TheLockOfADeletedRecordIsLetGoWithTheNextStatement) {
  const std::string locks = aliceRecordLocks();
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  for (const char* number : {"000000000001", "000000000002"})
    ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", Value::text(number)}}));
  ASSERT_TRUE(c.home() && c.lockRecord());
  EXPECT_EQ(query(locks), std::vector<std::string>{"1"});
  ASSERT_TRUE(c.deleteRecord());
  EXPECT_EQ(c.nRecords(), 1);
  ASSERT_TRUE(alice_->sharedStore().count(c.schema(), host::ViewSpec{}).isOk());
  EXPECT_EQ(query(locks), std::vector<std::string>{"0"});
}

// A record read by id is kept while nothing has changed, and read afresh once another client's
// change is told.
TEST_F(ServerStoreTest, ARecordReadAgainIsAsAnotherClientChangedIt) {
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(testsupport::postNew(
      c, {{"InvoiceNumber", Value::text("000000000001")}, {"Name", Value::text("Acme")}}));
  auto nameRead = [&] {
    TCursor other(*alice_);
    EXPECT_TRUE(other.attach(c));
    return other.fieldValue("Name");
  };
  EXPECT_EQ(nameRead(), Value::text("Acme"));
  ASSERT_OK_AND_ASSIGN(const std::uint64_t stamp, alice_->sharedStore().changeStamp());
  query("UPDATE \"MASTER.DB\" SET \"Name\" = 'Zenith'");
  ASSERT_TRUE(testsupport::stampOnceTold(alice_->sharedStore(), stamp));
  EXPECT_EQ(nameRead(), Value::text("Zenith"));
}

// A definition kept while this session has a cursor on its table (nobody may replace the table
// then) is read afresh once no cursor of the session is on it.
TEST_F(ServerStoreTest, ATableReplacedOnceNoCursorIsOnItIsReadAsItIsNow) {
  const auto first = host::TableSchema::parse("Notes", "fields=Code:A4;key=1");
  auto second = host::TableSchema::parse("Notes", "fields=Code:A4,Text:A20;key=1");
  ASSERT_TRUE(first && second);
  testsupport::createTables(*alice_, {*first});
  auto bob = store_.openSession("bob");
  {
    TCursor held(*alice_), again(*alice_);
    ASSERT_TRUE(held.open("Notes") && again.open("Notes"));
    host::Table notes(*bob);
    ASSERT_TRUE(notes.attach("Notes"));
    EXPECT_FALSE(notes.deleteTable());
    EXPECT_EQ(bob->errors().topCode(), host::kTableInUse);
  }
  host::Table notes(*bob);
  ASSERT_TRUE(notes.attach("Notes") && notes.deleteTable()) << bob->errors().topMessage();
  ASSERT_TRUE(host::createTable(*bob, "Notes", *second));
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("Notes")) << alice_->errors().topMessage();
  EXPECT_EQ(c.schema().fields.size(), 2u);
  ASSERT_TRUE(c.edit());
  EXPECT_TRUE(testsupport::postNew(c, {{"Code", Value::text("A1")}, {"Text", Value::text("t")}}))
      << alice_->errors().topMessage();
}

// A new record is locked by the statement that writes it: one refused (its key taken) leaves
// no lock behind on the connection.
TEST_F(ServerStoreTest, ARefusedNewRecordLeavesNoRecordLock) {
  const std::string locks = aliceRecordLocks();
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(c.insertRecord() && c.setFieldValue("InvoiceNumber", Value::text("000000000001")) &&
              c.postRecord());
  EXPECT_TRUE(c.recordStatus("Locked"));
  EXPECT_EQ(query(locks), std::vector<std::string>{"1"});
  TCursor other(*alice_);
  ASSERT_TRUE(other.open("MASTER.DB") && other.edit());
  ASSERT_TRUE(other.insertRecord() &&
              other.setFieldValue("InvoiceNumber", Value::text("000000000001")));
  EXPECT_FALSE(other.postRecord());
  EXPECT_EQ(alice_->errors().topCode(), host::kDuplicateKey);
  EXPECT_EQ(query(locks), std::vector<std::string>{"1"});
}

// A new record refused before its statement ran (a right this user lacks) drew no id: the
// lock of the record this connection made last, and holds, stays.
TEST_F(ServerStoreTest, ANewRecordRefusedForALackingRightKeepsTheLocksHeld) {
  const std::string locks = aliceRecordLocks();
  TCursor invoice(*alice_);
  ASSERT_TRUE(invoice.open("MASTER.DB") && invoice.edit());
  ASSERT_TRUE(invoice.insertRecord() &&
              invoice.setFieldValue("InvoiceNumber", Value::text("000000000001")) &&
              invoice.postRecord());
  ASSERT_TRUE(invoice.recordStatus("Locked"));
  EXPECT_EQ(query(locks), std::vector<std::string>{"1"});
  store_.server()->execAsAdmin("REVOKE INSERT ON \"Entitylk\" FROM invoiceform_clerk");
  TCursor lock(*alice_);
  ASSERT_TRUE(lock.open("Entitylk") && lock.edit());
  ASSERT_TRUE(lock.insertRecord() && lock.setFieldValue("EntityID", Value::text("000000000001")));
  EXPECT_FALSE(lock.postRecord());
  EXPECT_EQ(alice_->errors().topCode(), host::kNotAllowed);
  EXPECT_EQ(query(locks), std::vector<std::string>{"1"});
  EXPECT_TRUE(invoice.recordStatus("Locked"));
}

// The ids a transaction draws ahead, alongside its BEGIN after one that inserted, are drawn
// only where the user may: with the right taken away meanwhile, the transaction still reads,
// and its insert is refused with the store's words.
TEST_F(ServerStoreTest, IdsDrawnAheadWithoutTheRightFailNothingButTheInsert) {
  TCursor invoice(*alice_);
  ASSERT_TRUE(invoice.open("MASTER.DB") && invoice.edit());
  {
    host::Transaction txn(*alice_, host::Transaction::Tables::kShared);
    ASSERT_TRUE(txn.begin());
    ASSERT_TRUE(testsupport::postNew(invoice, {{"InvoiceNumber", Value::text("000000000001")}}));
    ASSERT_TRUE(txn.commit());
  }
  store_.server()->execAsAdmin(
      "REVOKE USAGE, UPDATE ON SEQUENCE \"_row_ids\" FROM invoiceform_clerk");
  host::Transaction txn(*alice_, host::Transaction::Tables::kShared);
  ASSERT_TRUE(txn.begin());
  TCursor reader(*alice_);
  ASSERT_TRUE(reader.open("MASTER.DB")) << alice_->errors().topMessage();
  EXPECT_EQ(reader.fieldValue("InvoiceNumber"), Value::text("000000000001"));
  EXPECT_FALSE(testsupport::postNew(invoice, {{"InvoiceNumber", Value::text("000000000002")}}));
  EXPECT_EQ(alice_->errors().topCode(), host::kNotAllowed) << alice_->errors().topMessage();
  txn.rollback();
  EXPECT_FALSE(alice_->sharedStore().connectionKnownLost());
  EXPECT_EQ(query("SELECT count(*) FROM \"MASTER.DB\""), std::vector<std::string>{"1"});
}

// Opening and reading writes nothing: a connection that may not write reads the tables.
TEST_F(ServerStoreTest, AReadOnlyConnectionOpensAndReadsTheTables) {
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", Value::text("000000000001")}}));
  host::StoreLocation readOnly = store_.location().asRole("bob");
  readOnly.text += " options='-c default_transaction_read_only=on'";
  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> bob,
                       host::Session::open(readOnly, "", "bob"));
  TCursor reader(*bob);
  EXPECT_TRUE(reader.open("MASTER.DB")) << bob->errors().topMessage();
  EXPECT_EQ(reader.nRecords(), 1);
  EXPECT_EQ(reader.fieldValue("InvoiceNumber"), Value::text("000000000001"));
  // A write says why it cannot be.
  bob->errors().clear();
  EXPECT_FALSE(reader.edit() &&
               testsupport::postNew(reader, {{"InvoiceNumber", Value::text("000000000002")}}));
  EXPECT_EQ(bob->errors().topCode(), host::kNotAllowed);
  EXPECT_NE(bob->errors().topMessage().find("the store is read-only for this user"),
            std::string::npos)
      << bob->errors().topMessage();
}

// A clerk whose role has a search_path of its own in this database still finds the store's
// tables, and not another schema's table of the same name.
TEST_F(ServerStoreTest, AClerksOwnSearchPathFindsNoOtherTables) {
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", Value::text("000000000001")}}));
  store_.server()->execAsAdmin(
      "CREATE SCHEMA elsewhere; CREATE TABLE elsewhere.\"MASTER.DB\"(x int);"
      "GRANT USAGE ON SCHEMA elsewhere TO invoiceform_clerk;"
      "GRANT SELECT ON elsewhere.\"MASTER.DB\" TO invoiceform_clerk;"
      "DO $$BEGIN EXECUTE format('ALTER ROLE bob IN DATABASE %I SET search_path = elsewhere, "
      "public', current_database()); END$$");
  auto bob = store_.openSession("bob");
  TCursor reader(*bob);
  ASSERT_TRUE(reader.open("MASTER.DB")) << bob->errors().topMessage();
  EXPECT_EQ(reader.nRecords(), 1);
  EXPECT_EQ(reader.fieldValue("InvoiceNumber"), Value::text("000000000001"));
}

// A delete loop in a transaction trusts what it read there: a record another client deleted
// after the transaction's first read makes the transaction fail whole, never commit the
// loop's other deletes.
TEST_F(ServerStoreTest, ADeleteLoopMeetingARecordDeletedMeanwhileUndoesItsWholeTransaction) {
  {
    TCursor c(*alice_);
    ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
    for (int i = 1; i <= 10; ++i)
      ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", Value::text(data::formatKey(i))}}));
  }
  host::Transaction txn(*alice_, host::Transaction::Tables::kShared);
  ASSERT_TRUE(txn.begin());
  TCursor loop(*alice_);
  ASSERT_TRUE(loop.open("MASTER.DB") && loop.edit());
  ASSERT_TRUE(loop.deleteRecord() && loop.deleteRecord());
  query("DELETE FROM \"MASTER.DB\" WHERE \"InvoiceNumber\" = '000000000005'", "postgres");
  bool failed = false;
  while (!failed && !loop.isEmpty()) failed = !loop.deleteRecord();
  failed = !txn.commit() || failed;
  EXPECT_TRUE(failed);
  EXPECT_EQ(query("SELECT count(*) FROM \"MASTER.DB\""), std::vector<std::string>{"9"});
}

// Inserts a transaction puts off are made together later: one whose key is taken fails the
// transaction whole, never leaving the others written.
TEST_F(ServerStoreTest, ATakenKeyAmongAPutOffTransactionsInsertsUndoesItWhole) {
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", Value::text(data::formatKey(5))}}));
  host::Transaction txn(*alice_, host::Transaction::Tables::kShared);
  ASSERT_TRUE(txn.begin());
  bool failed = false;
  for (int i = 1; i <= 10 && !failed; ++i)
    failed =
        !(c.insertRecord() && c.setFieldValue("InvoiceNumber", Value::text(data::formatKey(i))) &&
          c.unlockRecord());
  failed = !txn.commit() || failed;
  EXPECT_TRUE(failed);
  EXPECT_EQ(alice_->errors().topCode(), host::kDuplicateKey) << alice_->errors().topMessage();
  EXPECT_EQ(query("SELECT count(*) FROM \"MASTER.DB\""), std::vector<std::string>{"1"});
}

// A write that carries the inserts put off before it reports their taken key as theirs, not
// as its own record's, and the transaction is undone whole, the write with it.
TEST_F(ServerStoreTest, AWriteCarryingAPutOffInsertOfATakenKeyReportsTheInserts) {
  TCursor master(*alice_), lines(*alice_);
  ASSERT_TRUE(master.open("MASTER.DB") && master.edit());
  ASSERT_TRUE(testsupport::postNew(master, {{"InvoiceNumber", Value::text(data::formatKey(1))}}));
  ASSERT_TRUE(lines.open("DETAIL.DB") && lines.edit());
  ASSERT_TRUE(testsupport::postNew(lines, {{"itemNumber", Value::text(data::formatKey(7))},
                                           {"InvoiceNumber", Value::text(data::formatKey(1))}}));
  ASSERT_TRUE(master.home() && master.lockRecord());
  host::Transaction txn(*alice_, host::Transaction::Tables::kShared);
  ASSERT_TRUE(txn.begin());
  ASSERT_TRUE(lines.insertRecord() &&
              lines.setFieldValue("itemNumber", Value::text(data::formatKey(7))) &&
              lines.setFieldValue("InvoiceNumber", Value::text(data::formatKey(1))) &&
              lines.unlockRecord());
  EXPECT_FALSE(master.setFieldValue("Name", Value::text("Changed")) && master.unlockRecord());
  EXPECT_EQ(alice_->errors().topCode(), host::kDuplicateKey);
  EXPECT_NE(alice_->errors().topMessage().find("DETAIL.DB"), std::string::npos)
      << alice_->errors().topMessage();
  EXPECT_FALSE(txn.commit());
  EXPECT_EQ(query("SELECT count(*) FROM \"DETAIL.DB\""), std::vector<std::string>{"1"});
  EXPECT_EQ(query("SELECT coalesce(\"Name\", '') FROM \"MASTER.DB\""),
            std::vector<std::string>{""});
}

TEST_F(ServerStoreTest, TheSessionsUserIsTheAuthenticatedRoleNotTheNameGiven) {
  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> session,
                       host::Session::open(store_.location().asRole("bob"), "", "mallory"));
  EXPECT_EQ(session->userName(), "bob");
  EXPECT_EQ(session->sharedStore().authenticatedUser(), std::optional<std::string>("bob"));
}

TEST_F(ServerStoreTest, ADuplicateKeyWrittenByPlainSqlIsRefusedToo) {
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", Value::text("000000000001")}}));
  const std::string conninfo = store_.location().text;
  PGconn* conn = PQconnectdb(conninfo.c_str());
  PGresult* r = PQexec(conn, "INSERT INTO \"MASTER.DB\"(\"InvoiceNumber\") VALUES('000000000001')");
  EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR);
  EXPECT_STREQ(PQresultErrorField(r, PG_DIAG_SQLSTATE), "23505");
  PQclear(r);
  PQfinish(conn);
}

// Another client may write what the form cannot read: the columns refuse it, and where it got
// in (a table made before the columns had their constraints) the form refuses to read the
// record and the store's check names it, as on the embedded store.
TEST_F(ServerStoreTest, AValueItsFieldCannotHoldIsRefusedOrReportedNeverShown) {
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(testsupport::postNew(
      c, {{"InvoiceNumber", Value::text("000000000001")}, {"Amount", Value::number(93.15)}}));
  ASSERT_TRUE(c.close());
  struct Case {
    const char* assignment;
    const char* held;
  };
  for (const Case& k : {Case{"\"Amount\" = 'NaN'", "Amount holds NaN"},
                        Case{"\"Amount\" = 'Infinity'", "Amount holds Infinity"},
                        Case{"\"Amount\" = '-Infinity'", "Amount holds -Infinity"},
                        Case{"\"Date\" = '10000-01-01'", "Date holds \"10000-01-01\""},
                        Case{"\"Date\" = '0001-01-01 BC'", "Date holds \"0001-01-01 BC\""}}) {
    SCOPED_TRACE(k.assignment);
    const std::string update =
        std::string("UPDATE \"MASTER.DB\" SET ") + k.assignment + " RETURNING 'written'";
    const std::string conninfo = store_.location().text;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    PGresult* r = PQexec(conn, update.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR);
    EXPECT_STREQ(PQresultErrorField(r, PG_DIAG_SQLSTATE), "23514");  // check_violation
    PQclear(r);
    PQfinish(conn);

    query(
        "ALTER TABLE \"MASTER.DB\" DROP CONSTRAINT \"MASTER.DB_Amount_check\", DROP CONSTRAINT "
        "\"MASTER.DB_Date_check\"",
        "postgres");
    EXPECT_EQ(query(update), std::vector<std::string>{"written"});
    TCursor reader(*alice_);
    alice_->errors().clear();
    EXPECT_FALSE(reader.open("MASTER.DB"));
    const std::string message = alice_->errors().topMessage();
    EXPECT_NE(message.find("MASTER.DB record"), std::string::npos) << message;
    EXPECT_NE(message.find(std::string("is damaged: its field ") + k.held), std::string::npos)
        << message;
    std::vector<std::string> problems;
    ASSERT_TRUE(alice_->sharedStore().checkIntegrity(problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(k.held), std::string::npos) << problems[0];

    query("UPDATE \"MASTER.DB\" SET \"Amount\" = 93.15, \"Date\" = NULL", "postgres");
    query(
        "ALTER TABLE \"MASTER.DB\" ADD CONSTRAINT \"MASTER.DB_Amount_check\" CHECK (\"Amount\" > "
        "'-Infinity' AND \"Amount\" < 'Infinity'), ADD CONSTRAINT \"MASTER.DB_Date_check\" CHECK "
        "(\"Date\" BETWEEN '0001-01-01' AND '9999-12-31')",
        "postgres");
    problems.clear();
    ASSERT_TRUE(alice_->sharedStore().checkIntegrity(problems));
    EXPECT_EQ(problems, std::vector<std::string>{});
  }
}

}  // namespace
