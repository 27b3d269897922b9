// The host's record editing on the invoice form, with no form logic attached: record states,
// the link between master and line items, the group lock, typed values, and two users.

#include <gtest/gtest.h>

#include "host/form/host_constants.h"
#include "host/tcursor.h"
#include "tests/support/invoice_form.h"

namespace host::form {
namespace {

using clerk::Clerk;

class RecordEditingTest : public ::testing::Test {
 protected:
  RecordEditingTest() { testsupport::installInvoiceTables(dir.path(), /*demo=*/true); }
  std::unique_ptr<Clerk> open(const std::string& user) {
    return std::make_unique<Clerk>(dir.path(), dir.sub("private"), user);
  }
  testsupport::TempDir dir;
};

TEST_F(RecordEditingTest, OpensInBrowseModeOnTheFirstInvoiceWithItsLines) {
  auto alice = open("alice");
  EXPECT_FALSE(alice->form().isEdit());
  EXPECT_EQ(alice->form().active().name(), "Name");
  EXPECT_EQ(alice->shown("Master.InvoiceNumber"), "000000000001");
  EXPECT_EQ(alice->shown("Master.Amount"), "$93.15");
  EXPECT_EQ(alice->editor().detail()->rowCount(), 3);
  EXPECT_EQ(alice->shown("Detail.Quantity", 1), "10.00");
  EXPECT_EQ(alice->shown("Detail.SequenceNumber", 2), "3");
  // Typing in browse mode changes nothing and says how to edit.
  alice->type("x");
  EXPECT_EQ(alice->shown("Master.Name"), "Acme Hardware");
  EXPECT_NE(alice->dialogs().statusLine.find("F9"), std::string::npos);
}

TEST_F(RecordEditingTest, EditingAStoredRecordLocksItAndPostingKeepsTheLock) {
  auto alice = open("alice");
  auto bob = open("bob");
  alice->key(VK_F9);
  alice->type("Z");  // replaces the selected name
  UIObject& name = alice->object("Master.Name");
  EXPECT_TRUE(name.touched());
  EXPECT_TRUE(name.locked());
  EXPECT_EQ(alice->shown("Master.Name"), "Z");

  // Bob cannot change the record alice holds.
  bob->key(VK_F9);
  bob->type("Q");
  EXPECT_EQ(bob->shown("Master.Name"), "Acme Hardware");
  ASSERT_FALSE(bob->dialogs().shown.empty());
  EXPECT_NE(bob->dialogs().shown.back().find("locked by another user"), std::string::npos);

  ASSERT_TRUE(name.action(DataPostRecord));
  EXPECT_FALSE(name.touched());
  EXPECT_TRUE(name.locked());
  EXPECT_FALSE(name.recordStatus("Modified"));
  ASSERT_TRUE(name.action(DataUnlockRecord));
  EXPECT_FALSE(name.locked());

  // Bob's stale display shows the fresh record once he locks it.
  bob->dialogs().shown.clear();
  bob->type("Q");
  EXPECT_EQ(bob->shown("Master.Name"), "Q");
  bob->editor().refresh();
  EXPECT_TRUE(bob->object("Master.Name").locked());
}

TEST_F(RecordEditingTest, StaleDisplayIsReadAgainWhenTheRecordIsLocked) {
  auto alice = open("alice");
  auto bob = open("bob");
  alice->key(VK_F9);
  bob->key(VK_F9);
  alice->type("New name");
  ASSERT_TRUE(alice->object("Master.Name").action(DataUnlockRecord));
  // Bob has not moved: his display shows the old name until the host reads again, after his
  // next event, and at the latest when his first change locks the record.
  bob->key(VK_END);
  EXPECT_EQ(bob->shown("Master.Name"), "New name") << "any event shows other users' posted changes";
  bob->type("!");
  EXPECT_EQ(bob->shown("Master.Name"), "New name!");
}

TEST_F(RecordEditingTest, TypedTextThatDoesNotParseKeepsTheFieldBeingEdited) {
  auto alice = open("alice");
  alice->key(VK_F9);
  alice->key(VK_TAB);  // to Amount
  ASSERT_EQ(alice->form().active().name(), "Amount");
  struct Case {
    const char* field;
    const char* text;
  };
  for (const Case& c : {Case{"Master.Amount", "12x"}, Case{"Master.Date", "31-02-2026"}}) {
    SCOPED_TRACE(c.text);
    alice->click(c.field);
    alice->key(VK_HOME);
    for (int i = 0; i < 20; ++i) alice->key(VK_DELETE);
    alice->type(c.text);
    alice->dialogs().shown.clear();
    alice->key(VK_TAB);
    ASSERT_EQ(alice->dialogs().shown.size(), 1u);
    EXPECT_NE(alice->dialogs().shown.front().find("stop Error"), std::string::npos);
    EXPECT_EQ(alice->form().active().fullname(), alice->object(c.field).fullname());
    EXPECT_TRUE(alice->object(c.field).touched());
    EXPECT_EQ(alice->shown(c.field), c.text);
    alice->key(VK_ESCAPE);  // undo the field
  }
  EXPECT_EQ(alice->shown("Master.Amount"), "$93.15");
}

TEST_F(RecordEditingTest, ASearchThatFindsNothingSaysWhatKindOfRecordWasSought) {
  auto alice = open("alice");
  struct Case {
    const char* field;
    std::optional<int> row;
    const char* said;
  };
  for (const Case& c : {Case{"Master.Name", std::nullopt, "No invoice matches \"Nobody\""},
                        Case{"Detail.Description", 0, "No line item matches \"Nobody\""}}) {
    SCOPED_TRACE(c.field);
    alice->click(c.field, c.row);
    alice->dialogs().answers().push_back("Nobody");
    alice->key('F', /*ctrl=*/true);
    EXPECT_EQ(alice->dialogs().statusLine, c.said);
  }
}

TEST_F(RecordEditingTest, LineItemsFollowTheMasterAndLockIt) {
  auto alice = open("alice");
  alice->key(VK_F9);
  alice->key(VK_F4);
  ASSERT_EQ(alice->form().active().fullname(), "Page1.Detail.DetailRecord.Quantity");
  alice->key(VK_DOWN);
  alice->type("7");
  EXPECT_TRUE(alice->object("Detail.Quantity").locked());
  EXPECT_TRUE(alice->object("Master.InvoiceNumber").locked()) << "the group lock";
  alice->key(VK_UP);  // leaving the line posts and releases it
  EXPECT_FALSE(alice->object("Detail.Quantity").locked());
  EXPECT_EQ(alice->shown("Detail.Quantity", 1), "7.00");

  // A new line under the invoice gets the invoice's number.
  alice->key(VK_DOWN);
  alice->key(VK_DOWN);
  alice->key(VK_DOWN);
  EXPECT_TRUE(alice->object("Detail.Quantity").blankRecord());
  alice->type("1");
  EXPECT_TRUE(alice->object("Detail.Quantity").inserting());
  Value item;
  ASSERT_TRUE(alice->editor().dmPut("DETAIL.DB", "itemNumber", Value::text("000000000099")));
  ASSERT_TRUE(alice->object("Detail.Quantity").action(DataPostRecord));
  ASSERT_TRUE(alice->editor().dmGet("DETAIL.DB", "InvoiceNumber", item));
  EXPECT_EQ(item, Value::text("000000000001"));
  EXPECT_EQ(alice->editor().detail()->storedRows().size(), 4u);

  // Moving the master shows the next invoice's lines.
  alice->key(VK_F3);
  alice->key(VK_NEXT);
  EXPECT_EQ(alice->shown("Master.InvoiceNumber"), "000000000005");
  EXPECT_EQ(alice->editor().detail()->rowCount(), 2);
}

TEST_F(RecordEditingTest, CancelDiscardsANewRecordAndKeepsAStoredOnesLock) {
  auto alice = open("alice");
  alice->key(VK_F9);
  alice->key(VK_INSERT);
  UIObject& name = alice->object("Master.Name");
  EXPECT_TRUE(name.blankRecord());
  EXPECT_TRUE(name.recordStatus("New"));
  EXPECT_FALSE(name.inserting());
  alice->type("Someone");
  EXPECT_TRUE(name.inserting());
  alice->key(VK_ESCAPE);  // undo the field
  alice->key(VK_ESCAPE);  // cancel the record
  EXPECT_FALSE(name.inserting());
  EXPECT_EQ(*alice->editor().master()->nrecords(), 4);

  alice->key(VK_PRIOR);
  alice->type("Changed");
  ASSERT_TRUE(name.action(EditCommitField));
  EXPECT_TRUE(name.recordStatus("Modified"));
  ASSERT_TRUE(name.action(DataCancelRecord));
  EXPECT_FALSE(name.recordStatus("Modified"));
  EXPECT_TRUE(name.locked());
  EXPECT_NE(alice->shown("Master.Name"), "Changed");
}

TEST_F(RecordEditingTest, DeleteNeedsTheLockAndShowsTheNextRecord) {
  auto alice = open("alice");
  auto bob = open("bob");
  alice->key(VK_F9);
  bob->key(VK_F9);
  alice->type("x");
  bob->dialogs().shown.clear();
  bob->key(VK_DELETE, /*ctrl=*/true);
  EXPECT_EQ(*bob->editor().master()->nrecords(), 4);
  ASSERT_FALSE(bob->dialogs().shown.empty());
  alice->key(VK_ESCAPE);
  alice->key(VK_ESCAPE);
  ASSERT_TRUE(alice->object("Master.Name").action(DataUnlockRecord));
  bob->key(VK_DELETE, /*ctrl=*/true);
  EXPECT_EQ(*bob->editor().master()->nrecords(), 3);
  EXPECT_EQ(bob->shown("Master.InvoiceNumber"), "000000000005");
}

TEST_F(RecordEditingTest, LineItemsNeedAStoredInvoice) {
  auto alice = open("alice");
  alice->key(VK_F9);
  alice->key(VK_INSERT);
  alice->key(VK_F4);
  alice->dialogs().shown.clear();
  alice->type("1");
  ASSERT_EQ(alice->dialogs().shown.size(), 1u);
  EXPECT_NE(alice->dialogs().shown.front().find("post it first"), std::string::npos);
  EXPECT_TRUE(alice->object("Detail.Quantity").blankRecord());
}

TEST_F(RecordEditingTest, AttachedCursorSeesOnlyTheInvoicesLines) {
  auto alice = open("alice");
  TCursor tc(alice->session());
  ASSERT_TRUE(attach(tc, alice->object("Detail")));
  ASSERT_TRUE(tc.dropGenFilter());
  EXPECT_EQ(tc.nRecords(), 3);
  TCursor master(alice->session());
  ASSERT_TRUE(attach(master, alice->object("Master")));
  EXPECT_EQ(master.fieldValue("InvoiceNumber"), Value::text("000000000001"));
  EXPECT_EQ(master.tableName(), "MASTER.DB");
}

}  // namespace
}  // namespace host::form

namespace host::form {
namespace {

class LineItemTest : public ::testing::Test {
 protected:
  LineItemTest() {
    testsupport::installInvoiceTables(dir.path(), /*demo=*/true);
    alice = std::make_unique<Clerk>(dir.path(), dir.sub("private"), "alice");
    alice->key(VK_F9);
    alice->key(VK_F4);
  }
  UIObject& quantity() { return alice->object("Detail.Quantity"); }
  DataView& lines() { return *alice->editor().detail(); }

  testsupport::TempDir dir;
  std::unique_ptr<Clerk> alice;
};

TEST_F(LineItemTest, TypedValuesThatDoNotFitTheirFieldsAreRefusedByName) {
  struct Case {
    const char* field;
    std::string text;
    const char* named;
  };
  const std::vector<Case> cases = {
      {"Detail.SequenceNumber", "40000", "SequenceNumber"},
      {"Detail.Quantity", "2,5,0", "Quantity"},
      {"Detail.Amount", "1e3", "Amount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    alice->click(c.field);
    alice->key(VK_HOME);
    for (int i = 0; i < 50; ++i) alice->key(VK_DELETE);
    alice->type(c.text);
    alice->dialogs().shown.clear();
    ASSERT_FALSE(alice->object(c.field).action(EditCommitField));
    alice->form().finishHostEvent(true);
    ASSERT_EQ(alice->dialogs().shown.size(), 1u);
    EXPECT_NE(alice->dialogs().shown.front().find(c.named), std::string::npos)
        << alice->dialogs().shown.front();
    EXPECT_TRUE(alice->object(c.field).touched());
    EXPECT_FALSE(alice->object(c.field).recordStatus("Modified")) << "the record is unchanged";
    alice->key(VK_ESCAPE);
  }
  alice->key(VK_ESCAPE);
  EXPECT_EQ(alice->shown("Detail.Description", 0), "Claw hammer");
}

// Text fields hold a number of characters: the key that would pass it is refused as it is
// typed, with the reason on the status line, and the text typed so far stays.
TEST_F(LineItemTest, TextLongerThanItsFieldIsRefusedAsItIsTyped) {
  struct Case {
    const char* field;
    std::size_t size;
    const char* said;
  };
  for (const Case& c : {Case{"Detail.Description", 40, "Field Description: 41 characters"},
                        Case{"Master.Name", 40, "Field Name: 41 characters"}}) {
    SCOPED_TRACE(c.field);
    alice->click(c.field);
    alice->key(VK_HOME);
    for (int i = 0; i < 50; ++i) alice->key(VK_DELETE);
    alice->type(std::string(c.size, 'd'));
    EXPECT_EQ(alice->dialogs().statusLine.find(c.said), std::string::npos);
    alice->key(VK_HOME);
    alice->type("x");
    EXPECT_EQ(alice->dialogs().statusLine.rfind(c.said, 0), 0u) << alice->dialogs().statusLine;
    EXPECT_EQ(alice->shown(c.field), std::string(c.size, 'd'));
    EXPECT_EQ(alice->editor().editCaret(), 0u);
    // Erasing one makes room for one, wherever the caret stands.
    alice->key(VK_DELETE);
    alice->type("x");
    EXPECT_EQ(alice->shown(c.field), "x" + std::string(c.size - 1, 'd'));
    EXPECT_TRUE(alice->object(c.field).action(EditCommitField));
    alice->form().finishHostEvent(true);
  }
}

TEST_F(LineItemTest, ALineGoesThroughBeginModifyPostUnlockCancelAndDelete) {
  // Begin: the blank line after the last one.
  alice->key(VK_END);
  for (int i = 0; i < 3; ++i) alice->key(VK_DOWN);
  EXPECT_TRUE(quantity().blankRecord());
  EXPECT_TRUE(quantity().recordStatus("New"));
  alice->type("4");
  EXPECT_TRUE(quantity().inserting());
  EXPECT_TRUE(quantity().touched());
  // Modify: the committed value is a change not yet posted.
  ASSERT_TRUE(quantity().action(EditCommitField));
  EXPECT_TRUE(quantity().recordStatus("Modified"));
  ASSERT_TRUE(alice->editor().dmPut("DETAIL.DB", "itemNumber", Value::text("000000000077")));
  ASSERT_TRUE(alice->editor().dmPut("DETAIL.DB", "SequenceNumber", Value::integer(4)));
  // Post keeps the lock; unlock releases it.
  ASSERT_TRUE(quantity().action(DataPostRecord));
  EXPECT_FALSE(quantity().recordStatus("New"));
  EXPECT_TRUE(quantity().locked());
  EXPECT_EQ(lines().storedRows().size(), 4u);
  ASSERT_TRUE(quantity().action(DataUnlockRecord));
  EXPECT_FALSE(quantity().locked());

  // Cancel: a stored line's change is dropped and its lock kept.
  alice->key(VK_HOME);
  alice->type("9");
  ASSERT_TRUE(quantity().action(EditCommitField));
  ASSERT_TRUE(quantity().action(DataCancelRecord));
  EXPECT_FALSE(quantity().recordStatus("Modified"));
  EXPECT_TRUE(quantity().locked());
  EXPECT_EQ(alice->shown("Detail.Quantity"), "4.00");

  // Delete: the line goes, and the one before it is current.
  ASSERT_TRUE(quantity().action(DataDeleteRecord));
  EXPECT_EQ(lines().storedRows().size(), 3u);
  EXPECT_EQ(alice->shown("Detail.Description"), "Spirit level");

  // Cancel of a new line discards it: the frame is on its blank line again.
  alice->key(VK_DOWN);
  alice->type("1");
  ASSERT_TRUE(quantity().action(DataCancelRecord));
  EXPECT_TRUE(quantity().blankRecord());
  EXPECT_EQ(lines().storedRows().size(), 3u);
}

TEST_F(LineItemTest, TheFrameScrollsThroughMoreLinesThanItShows) {
  EXPECT_EQ(lines().rowsShown(), 11);
  // Thirteen lines under the first invoice: ten more beside the demo's three.
  host::TCursor tc(alice->session());
  ASSERT_TRUE(tc.open("DETAIL.DB") && tc.edit());
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(tc.insertRecord());
    ASSERT_TRUE(tc.setFieldValue("itemNumber", Value::text("9000000000" + std::to_string(10 + i))));
    ASSERT_TRUE(tc.setFieldValue("SequenceNumber", Value::integer(4 + i)));
    ASSERT_TRUE(tc.setFieldValue("InvoiceNumber", Value::text("000000000001")));
    ASSERT_TRUE(tc.unlockRecord());
  }
  ASSERT_TRUE(tc.close());
  alice->editor().refresh();
  EXPECT_EQ(lines().rowCount(), 13);
  for (int i = 0; i < 12; ++i) alice->key(VK_DOWN);
  EXPECT_EQ(lines().currentRow(), 12);
  EXPECT_EQ(lines().topRow(), 2) << "the current line stays in view";
  alice->key(VK_PRIOR);
  EXPECT_EQ(lines().currentRow(), 1);
  EXPECT_EQ(lines().topRow(), 1);
}

}  // namespace
}  // namespace host::form
