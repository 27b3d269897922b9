// Table handles and creating a table like a cursor's: naming a table that may not exist,
// deleting it only while no cursor is open on it, and replacing a table with a new structure.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "data/invoice_tables.h"
#include "host/table.h"
#include "host/tcursor.h"
#include "tests/support/shared_store.h"
#include "tests/support/value_printer.h"

namespace {

using host::Table;
using host::TCursor;
using host::Value;
using testsupport::postNew;

// Goes through data::formatKey, so the tests depend on no particular key text.
Value key(int i) { return Value::text(data::formatKey(i)); }

// Each test runs once per store kind given by GetParam() and starts with the tables of
// data::sharedSchemas(), created through alice's session.
class TableHandleTest : public testsupport::OnEachStore {
 protected:
  TableHandleTest() : session_(store_.openSession("alice")) {
    testsupport::createTables(*session_, data::sharedSchemas());
  }

  host::Session& session() { return *session_; }

  // Declared before session_ because members are built in this order and destroyed in reverse: the
  // session is opened from the store and must end before it.
  testsupport::SharedStore store_{GetParam()};
  std::unique_ptr<host::Session> session_;
};

TEST_P(TableHandleTest, AttachNamesAMissingTableWhichIsThenNoTable) {
  Table missing(session());
  // Attaching succeeds without a table behind the name; only isTable() tells whether one exists.
  ASSERT_TRUE(missing.attach(":priv:MASTER.DB"));
  EXPECT_FALSE(missing.isTable());
  EXPECT_EQ(missing.name(), ":priv:MASTER.DB");
  Table present(session());
  ASSERT_TRUE(present.attach("MASTER.DB"));
  EXPECT_TRUE(present.isTable());
  // Neither the attach nor the isTable() that answered false leaves an error, so the kNoSuchTable
  // checked below comes from deleteTable().
  EXPECT_TRUE(session().errors().empty()) << session().errors().topMessage();

  EXPECT_FALSE(missing.deleteTable());
  EXPECT_EQ(session().errors().topCode(), host::kNoSuchTable);
}

TEST_P(TableHandleTest, AttachRefusesANameThatIsNoTableName) {
  for (const char* bad : {"../MASTER.DB", "dir/MASTER.DB", ":priv:", "", ".hidden"}) {
    SCOPED_TRACE(bad);
    // Cleared so that the code checked below comes from this name and not from the round before.
    session().errors().clear();
    Table t(session());
    EXPECT_FALSE(t.attach(bad));
    EXPECT_EQ(session().errors().topCode(), host::kBadTableName);
  }
}

TEST_P(TableHandleTest, DeleteIsRefusedWhileACursorOfThisSessionIsOpen) {
  Table table(session());
  ASSERT_TRUE(table.attach("Entitylk"));
  TCursor c(session());
  ASSERT_TRUE(c.open("Entitylk"));
  EXPECT_FALSE(table.deleteTable());
  EXPECT_EQ(session().errors().topCode(), host::kTableInUse);
  EXPECT_NE(session().errors().topMessage().find("Entitylk"), std::string::npos);
  // A refused delete leaves the table standing and the handle usable: the same handle deletes it
  // once the cursor is closed.
  EXPECT_TRUE(table.isTable());

  ASSERT_TRUE(c.close());
  EXPECT_TRUE(table.deleteTable()) << session().errors().topMessage();
  EXPECT_FALSE(table.isTable());
}

TEST_P(TableHandleTest, DeleteIsRefusedWhileACursorOfAnotherSessionIsOpen) {
  auto bob = store_.openSession("bob");
  // Held by pointer so that the test can destroy the cursor part-way; its destruction alone,
  // without a close(), must end the use of the table.
  auto bobs = std::make_unique<TCursor>(*bob);
  ASSERT_TRUE(bobs->open("Entitylk"));
  Table table(session());
  ASSERT_TRUE(table.attach("Entitylk"));
  EXPECT_FALSE(table.deleteTable());
  EXPECT_EQ(session().errors().topCode(), host::kTableInUse);
  EXPECT_TRUE(table.isTable());

  bobs.reset();
  EXPECT_TRUE(table.deleteTable()) << session().errors().topMessage();
  EXPECT_FALSE(table.isTable());
}

TEST_P(TableHandleTest, CreateLikeReplacesATableWithANewStructureKeyedOnItsFirstField) {
  TCursor master(session()), detail(session());
  ASSERT_TRUE(master.open("MASTER.DB"));
  ASSERT_TRUE(detail.open("DETAIL.DB"));

  Table copy(session());
  // The 1 is the number of leading fields that form the key, as keyFields shows below. The call
  // also attaches copy to the new table. The cursor open on the shared MASTER.DB is no hindrance,
  // since the private table is another one.
  ASSERT_TRUE(host::createTableLike(session(), ":priv:MASTER.DB", master, 1, &copy));
  EXPECT_EQ(copy.name(), ":priv:MASTER.DB");
  EXPECT_TRUE(copy.isTable());
  std::optional<host::RowId> oldId;
  {
    // The inner scope ends this cursor before the table is replaced; left open, it would make the
    // second createTableLike fail with kTableInUse. The handle copy stays attached and does not
    // count as a use.
    TCursor c(session());
    ASSERT_TRUE(c.open(copy) && c.edit());
    ASSERT_TRUE(postNew(c, {{"InvoiceNumber", key(1)}, {"Name", Value::text("Old")}}));
    oldId = c.recordId();
  }

  // The same name, now like DETAIL.DB: nothing of the old table is left.
  ASSERT_TRUE(host::createTableLike(session(), ":priv:MASTER.DB", detail, 1, nullptr))
      << session().errors().topMessage();
  TCursor c(session());
  ASSERT_TRUE(c.open(":priv:MASTER.DB"));
  EXPECT_TRUE(c.isEmpty());
  EXPECT_TRUE(c.schema().sameStructure(detail.schema()));
  EXPECT_EQ(c.schema().keyFields, 1);
  EXPECT_TRUE(c.schema().indexes.empty());

  // Keyed on itemNumber alone: a second line with the same item number is refused.
  ASSERT_TRUE(c.edit());
  ASSERT_TRUE(postNew(c, {{"itemNumber", key(1)}, {"SequenceNumber", Value::integer(1)}}));
  EXPECT_GT(*c.recordId(), *oldId);  // record ids are not reused, so neither are their locks
  // Only SequenceNumber differs from the line before, so the two collide just because the key is
  // the first field alone; a key of both fields would accept them.
  EXPECT_FALSE(postNew(c, {{"itemNumber", key(1)}, {"SequenceNumber", Value::integer(2)}}));
  EXPECT_EQ(session().errors().topCode(), host::kDuplicateKey);
  // Gives up the refused record, so the count below is that of the one posted line.
  ASSERT_TRUE(c.cancelEdit());
  EXPECT_EQ(c.nRecords(), 1);
}

TEST_P(TableHandleTest, CreateLikeIsRefusedWhileTheOldTableIsInUse) {
  TCursor master(session());
  ASSERT_TRUE(master.open("MASTER.DB"));
  ASSERT_TRUE(host::createTableLike(session(), ":priv:MASTER.DB", master, 1, nullptr));
  TCursor copy(session());
  ASSERT_TRUE(copy.open(":priv:MASTER.DB") && copy.edit());
  ASSERT_TRUE(postNew(copy, {{"InvoiceNumber", key(1)}}));

  // The cursor on the private table is what blocks this call: master was open during the first
  // creation too, and that one succeeded. The record counted below shows that the refusal comes
  // before anything of the old table is lost.
  EXPECT_FALSE(host::createTableLike(session(), ":priv:MASTER.DB", master, 1, nullptr));
  EXPECT_EQ(session().errors().topCode(), host::kTableInUse);
  EXPECT_EQ(copy.nRecords(), 1);
}

TEST_P(TableHandleTest, PrivateTablesOfTwoUsersNeverMeet) {
  auto bob = store_.openSession("bob");
  TCursor master(session()), bobsMaster(*bob);
  ASSERT_TRUE(master.open("MASTER.DB") && bobsMaster.open("MASTER.DB"));
  ASSERT_TRUE(host::createTableLike(session(), ":priv:MASTER.DB", master, 1, nullptr));
  Table bobsCopy(*bob);
  ASSERT_TRUE(bobsCopy.attach(":priv:MASTER.DB"));
  // Alice's table of the same name must not show through: each session resolves :priv: to its own
  // place, so bob can create his own below while hers exists.
  EXPECT_FALSE(bobsCopy.isTable());
  ASSERT_TRUE(host::createTableLike(*bob, ":priv:MASTER.DB", bobsMaster, 1, nullptr));
  EXPECT_NE(session().privatePath(), bob->privatePath());
}

INVOICEFORM_ON_EACH_STORE(TableHandleTest);

}  // namespace
