// A cursor's own operations on one table of the real store: moving, editing, posting, deleting,
// locating, copying and scanning, and the refusals that push an error entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/invoice_tables.h"
#include "host/tcursor.h"
#include "tests/support/shared_store.h"
#include "tests/support/value_printer.h"

namespace {

using host::TCursor;
using host::Value;
using testsupport::postNew;

// Each test starts with the shared tables, empty, in a store of the kind the parameter names. The
// error stack belongs to the session, not to a cursor, so a test that counts entries counts those
// of every cursor it has used since the last clear.
class CursorTest : public testsupport::OnEachStore {
 protected:
  CursorTest() : session_(store_.openSession()) {
    testsupport::createTables(*session_, data::sharedSchemas());
  }

  host::Session& session() { return *session_; }
  const host::ErrorStack& errors() { return session_->errors(); }

  // Posts invoices whose numbers are 1..n (as 12-digit keys) and names "Customer i".
  void addInvoices(int n) {
    TCursor c(session());
    // An ASSERT here leaves only this helper; the failure is recorded, but the calling test runs
    // on.
    ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(postNew(c, {{"InvoiceNumber", key(i)}, {"Name", name(i)}}));
    }
  }
  static Value key(int i) { return Value::text(data::formatKey(i)); }
  static Value name(int i) { return Value::text("Customer " + std::to_string(i)); }

  // The invoice names in key order, read through a fresh cursor.
  std::vector<std::string> storedNames() {
    std::vector<std::string> names;
    // A cursor of its own shows what has reached the table, not the changes the tested cursor may
    // still hold unposted.
    TCursor c(session());
    EXPECT_TRUE(c.open("MASTER.DB"));
    EXPECT_TRUE(c.scan([&](TCursor& at) {
      names.push_back(at.fieldValue("Name").toString());
      return true;
    }));
    return names;
  }

  testsupport::SharedStore store_{GetParam()};
  std::unique_ptr<host::Session> session_;
};

TEST_P(CursorTest, OpenOfAMissingTableFailsWithAnEntryNamingIt) {
  TCursor c(session());
  EXPECT_FALSE(c.open("NOSUCH.DB"));
  EXPECT_FALSE(c.isOpen());
  // Exactly one entry, which also shows that creating the tables in the fixture left none behind.
  ASSERT_EQ(errors().entries().size(), 1u);
  EXPECT_EQ(errors().topCode(), host::kNoSuchTable);
  EXPECT_NE(errors().topMessage().find("NOSUCH.DB"), std::string::npos) << errors().topMessage();
}

TEST_P(CursorTest, TableNameIsTheBareStoredNameAlsoForThePrivateCopy) {
  // The private table takes the same bare name as the shared one, so the name alone can't tell the
  // two cursors apart; table().isPrivate does.
  ASSERT_TRUE(host::createTable(session(), ":priv:MASTER.DB", data::masterSchema()));
  TCursor shared(session()), lowerCase(session()), copy(session());
  ASSERT_TRUE(shared.open("MASTER.DB"));
  ASSERT_TRUE(lowerCase.open("master.db"));
  ASSERT_TRUE(copy.open(":priv:MASTER.DB"));
  EXPECT_EQ(shared.tableName(), "MASTER.DB");
  // Opened as "master.db", the cursor still answers with the stored spelling.
  EXPECT_EQ(lowerCase.tableName(), "MASTER.DB");
  EXPECT_EQ(copy.tableName(), "MASTER.DB");
  EXPECT_TRUE(copy.table().isPrivate);
}

TEST_P(CursorTest, IsEmptyFollowsTheRecords) {
  TCursor c(session());
  ASSERT_TRUE(c.open("MASTER.DB"));
  EXPECT_TRUE(c.isEmpty());
  ASSERT_TRUE(c.edit());
  ASSERT_TRUE(postNew(c, {{"InvoiceNumber", key(1)}}));
  EXPECT_FALSE(c.isEmpty());
  // No locate is needed, since the record just posted is still the current one.
  ASSERT_TRUE(c.deleteRecord());
  EXPECT_TRUE(c.isEmpty());
  EXPECT_TRUE(errors().empty()) << errors().topMessage();
}

TEST_P(CursorTest, FieldsAreFoundWhateverTheLetterCase) {
  TCursor c(session());
  ASSERT_TRUE(c.open("Sequence") && c.edit() && c.insertRecord());
  ASSERT_TRUE(c.setFieldValue("sequencenumber", Value::number(7)));
  ASSERT_TRUE(c.unlockRecord());
  EXPECT_EQ(c.fieldValue("SEQUENCENUMBER"), Value::number(7));
  EXPECT_EQ(c.fieldValue("SequenceNumber"), Value::number(7));
  EXPECT_TRUE(errors().empty()) << errors().topMessage();

  // An unknown field reads as blank, just as an empty one does; only the pushed entry tells them
  // apart.
  EXPECT_TRUE(c.fieldValue("NoSuchField").isBlank());
  EXPECT_EQ(errors().topCode(), host::kUnknownField);
  EXPECT_FALSE(c.setFieldValue("NoSuchField", Value::number(1)));
  // One entry from the refused read and one from the refused write.
  EXPECT_EQ(errors().entries().size(), 2u);
}

TEST_P(CursorTest, RecordStatusFollowsInsertChangePostAndUnlock) {
  TCursor c(session());
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(c.insertRecord());
  // A fresh record is new and locked at once, but not modified until a field is set.
  EXPECT_TRUE(c.recordStatus("New"));
  EXPECT_TRUE(c.recordStatus("Locked"));
  EXPECT_FALSE(c.recordStatus("Modified"));
  EXPECT_TRUE(c.fieldValue("InvoiceNumber").isBlank());

  ASSERT_TRUE(c.setFieldValue("InvoiceNumber", key(1)));
  EXPECT_TRUE(c.recordStatus("Modified"));

  // Posting writes the record but keeps its lock; the unlockRecord below is what gives it up.
  ASSERT_TRUE(c.postRecord());
  EXPECT_FALSE(c.recordStatus("New"));
  EXPECT_FALSE(c.recordStatus("Modified"));
  EXPECT_TRUE(c.recordStatus("Locked"));

  ASSERT_TRUE(c.unlockRecord());
  EXPECT_FALSE(c.recordStatus("Locked"));

  ASSERT_TRUE(c.lockRecord());
  EXPECT_TRUE(c.recordStatus("Locked"));
  ASSERT_TRUE(c.setFieldValue("Name", name(1)));
  EXPECT_TRUE(c.recordStatus("Modified"));
  // Ending the edit does both steps at once: it posts the pending name and releases the lock.
  ASSERT_TRUE(c.endEdit());
  EXPECT_FALSE(c.recordStatus("Locked"));
  EXPECT_FALSE(c.recordStatus("Modified"));
  EXPECT_EQ(storedNames(), std::vector<std::string>{"Customer 1"});
}

TEST_P(CursorTest, EndEditPostsAndCancelEditDropsChanges) {
  addInvoices(1);
  TCursor c(session());
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  // No lockRecord comes first: in edit mode, setting a field is enough to start changing the
  // record.
  ASSERT_TRUE(c.setFieldValue("Name", Value::text("Kept")));
  ASSERT_TRUE(c.endEdit());
  EXPECT_FALSE(c.isEdit());
  EXPECT_EQ(storedNames(), std::vector<std::string>{"Kept"});

  ASSERT_TRUE(c.edit());
  ASSERT_TRUE(c.setFieldValue("Name", Value::text("Dropped")));
  ASSERT_TRUE(c.cancelEdit());
  EXPECT_FALSE(c.isEdit());
  EXPECT_FALSE(c.recordStatus("Locked"));
  // The cursor itself must show the stored value again, not the text typed before the cancel.
  EXPECT_EQ(c.fieldValue("Name"), Value::text("Kept"));
  EXPECT_EQ(storedNames(), std::vector<std::string>{"Kept"});

  // A new record dropped by cancelEdit never reaches the table.
  ASSERT_TRUE(c.edit() && c.insertRecord());
  ASSERT_TRUE(c.setFieldValue("InvoiceNumber", key(2)));
  ASSERT_TRUE(c.cancelEdit());
  // Still only the record from addInvoices, and the cursor is back on it rather than on the
  // dropped one.
  EXPECT_EQ(c.nRecords(), 1);
  EXPECT_EQ(c.fieldValue("Name"), Value::text("Kept"));
}

TEST_P(CursorTest, WritingOutsideEditModeIsRefusedAndChangesNothing) {
  addInvoices(2);
  TCursor c(session());
  // The cursor is open on an existing record, so the missing edit() is the only reason left for a
  // refusal.
  ASSERT_TRUE(c.open("MASTER.DB"));
  struct Case {
    const char* what;
    bool (*run)(TCursor&);
  };
  const Case cases[] = {
      {"setFieldValue", [](TCursor& t) { return t.setFieldValue("Name", Value::text("x")); }},
      {"insertRecord", [](TCursor& t) { return t.insertRecord(); }},
      {"deleteRecord", [](TCursor& t) { return t.deleteRecord(); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Cleared for each case, so that the single entry expected below is this operation's own.
    session().errors().clear();
    EXPECT_FALSE(test.run(c));
    ASSERT_EQ(errors().entries().size(), 1u);
    EXPECT_EQ(errors().topCode(), host::kNotInEditMode);
    EXPECT_NE(errors().topMessage().find("MASTER.DB"), std::string::npos) << errors().topMessage();
  }
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"Customer 1", "Customer 2"}));
}

TEST_P(CursorTest, DeleteMakesTheNextRecordCurrent) {
  addInvoices(3);
  TCursor c(session());
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  // Starting on 2 of 1, 2, 3: the first delete moves on to 3, the second has nothing after it and
  // falls back to 1, and the third leaves no current record.
  ASSERT_TRUE(c.qLocate(key(2)));
  ASSERT_TRUE(c.deleteRecord());
  EXPECT_EQ(c.fieldValue("InvoiceNumber"), key(3));
  // The lock does not pass to the record that becomes current.
  EXPECT_FALSE(c.recordStatus("Locked"));
  // The last record gone, the one before it is current.
  ASSERT_TRUE(c.deleteRecord());
  EXPECT_EQ(c.fieldValue("InvoiceNumber"), key(1));
  EXPECT_EQ(storedNames(), std::vector<std::string>{"Customer 1"});
  // The only record gone, none is.
  ASSERT_TRUE(c.deleteRecord());
  EXPECT_FALSE(c.hasRecord());
  EXPECT_TRUE(c.isEmpty());
}

TEST_P(CursorTest, DeletingAnUnpostedNewRecordDiscardsItOnly) {
  addInvoices(2);
  TCursor c(session());
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(c.qLocate(key(2)));
  // Inserted while record 2 is current, so that 2 is the record to come back to.
  ASSERT_TRUE(c.insertRecord());
  ASSERT_TRUE(c.setFieldValue("InvoiceNumber", key(9)));
  // The same call that removes a stored record here only drops the unposted one: key 9 goes, and
  // record 2 stays, current again.
  ASSERT_TRUE(c.deleteRecord());
  EXPECT_FALSE(c.recordStatus("New"));
  EXPECT_EQ(c.fieldValue("InvoiceNumber"), key(2));
  EXPECT_EQ(c.nRecords(), 2);
  // Leaving edit mode would post a pending record, so this shows that nothing of key 9 was left
  // over.
  ASSERT_TRUE(c.endEdit());
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"Customer 1", "Customer 2"}));
}

TEST_P(CursorTest, QLocateFindsTheKeyOrFailsWithAnEntry) {
  addInvoices(3);
  TCursor c(session());
  ASSERT_TRUE(c.open("MASTER.DB"));
  ASSERT_TRUE(c.qLocate(key(2)));
  EXPECT_EQ(c.fieldValue("Name"), name(2));
  EXPECT_TRUE(errors().empty());

  // Neither a key past the last nor a prefix of stored keys is a match.
  for (const char* missing : {"000000000004", "00000000000"}) {
    SCOPED_TRACE(missing);
    session().errors().clear();
    EXPECT_FALSE(c.qLocate(Value::text(missing)));
    ASSERT_EQ(errors().entries().size(), 1u);
    EXPECT_EQ(errors().topCode(), host::kRecordNotFound);
    EXPECT_NE(errors().topMessage().find("MASTER.DB"), std::string::npos) << errors().topMessage();
  }
}

TEST_P(CursorTest, CopyRecordTakesTheOtherCursorsValuesWhenStructuresMatch) {
  addInvoices(2);
  ASSERT_TRUE(host::createTable(session(), ":priv:MASTER.DB", data::masterSchema()));
  TCursor source(session()), copy(session());
  ASSERT_TRUE(source.open("MASTER.DB") && source.qLocate(key(2)));
  // The date is set but not posted, so the copy must take the values the source cursor holds, not
  // those in its table.
  ASSERT_TRUE(source.edit() &&
              source.setFieldValue("Date", Value::date(*host::Date::fromYmd(2026, 3, 1))));
  ASSERT_TRUE(copy.open(":priv:MASTER.DB") && copy.edit() && copy.insertRecord());
  ASSERT_TRUE(copy.copyRecord(source));
  ASSERT_TRUE(copy.unlockRecord());
  EXPECT_EQ(copy.values(), source.values());

  // Comparing the two cursors could pass on unposted values alone; a third cursor proves that the
  // copy was stored.
  TCursor reread(session());
  ASSERT_TRUE(reread.open(":priv:MASTER.DB"));
  EXPECT_EQ(reread.nRecords(), 1);
  EXPECT_EQ(reread.values(), source.values());
}

TEST_P(CursorTest, CopyRecordBetweenDifferentStructuresIsRefused) {
  addInvoices(1);
  TCursor master(session()), detail(session());
  ASSERT_TRUE(detail.open("DETAIL.DB") && detail.edit());
  // The detail cursor needs a current record, so that the refusal comes from the differing
  // structures and not from having nothing to copy.
  ASSERT_TRUE(postNew(detail, {{"itemNumber", key(5)}, {"Description", Value::text("Line")}}));
  ASSERT_TRUE(master.open("MASTER.DB") && master.edit());
  const std::vector<Value> before = master.values();

  EXPECT_FALSE(master.copyRecord(detail));
  EXPECT_EQ(errors().topCode(), host::kStructureMismatch);
  EXPECT_EQ(master.values(), before);
  // Were the record marked as modified, the endEdit below could write a half-made copy into the
  // table.
  EXPECT_FALSE(master.recordStatus("Modified"));
  ASSERT_TRUE(master.endEdit());
  EXPECT_EQ(storedNames(), std::vector<std::string>{"Customer 1"});
}

TEST_P(CursorTest, ScanVisitsEachRecordOnceAlsoWhenTheBodyChangesIt) {
  addInvoices(4);
  TCursor c(session());
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  std::vector<Value> visited;
  // The body sets the name and never posts it: the scan's step to the next record, or the endEdit
  // after the last, has to.
  ASSERT_TRUE(c.scan([&](TCursor& at) {
    visited.push_back(at.fieldValue("InvoiceNumber"));
    return at.setFieldValue("Name", Value::text("Seen"));
  }));
  EXPECT_EQ(visited, (std::vector<Value>{key(1), key(2), key(3), key(4)}));
  ASSERT_TRUE(c.endEdit());
  EXPECT_EQ(storedNames(), std::vector<std::string>(4, "Seen"));
}

TEST_P(CursorTest, ScanWhoseBodyDeletesVisitsAndDeletesEveryRecord) {
  addInvoices(4);
  TCursor c(session());
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  std::vector<Value> visited;
  // A delete already makes the next record current, so a scan that also stepped on by itself would
  // visit only 1 and 3 and leave 2 and 4.
  ASSERT_TRUE(c.scan([&](TCursor& at) {
    visited.push_back(at.fieldValue("InvoiceNumber"));
    return at.deleteRecord();
  }));
  EXPECT_EQ(visited, (std::vector<Value>{key(1), key(2), key(3), key(4)}));
  EXPECT_TRUE(c.isEmpty());
  EXPECT_TRUE(errors().empty()) << errors().topMessage();
}

// A scan reads records ahead in batches; a body that writes to the table through another cursor
// makes it read afresh, so a record deleted meanwhile is never visited and a long table is
// visited once each.
TEST_P(CursorTest, ScanReadingAheadMeetsWhatTheBodyWroteThroughAnotherCursor) {
  addInvoices(150);
  TCursor c(session()), other(session());
  ASSERT_TRUE(c.open("MASTER.DB") && other.open("MASTER.DB") && other.edit());
  std::vector<Value> visited;
  ASSERT_TRUE(c.scan([&](TCursor& at) {
    visited.push_back(at.fieldValue("InvoiceNumber"));
    // On the 10th record, the 11th goes.
    if (visited.size() == 10) return other.qLocate(key(11)) && other.deleteRecord();
    return true;
  }));
  // 150 records less the one deleted before its turn. Reading afresh must neither repeat a record,
  // which would raise the count, nor skip one, which would lower it.
  ASSERT_EQ(visited.size(), 149u);
  EXPECT_EQ(std::count(visited.begin(), visited.end(), key(11)), 0);
  EXPECT_EQ(visited.back(), key(150));
}

// A scan may read only the view's index ahead and the rest of a record when the body first asks
// for it: what the body reads is the stored record, however it asks and when.
TEST_P(CursorTest, ScanShowsWholeRecordsToABodyThatAsksForFieldsOutsideTheOrder) {
  addInvoices(150);
  ASSERT_TRUE(host::createTable(session(), ":priv:MASTER.DB", data::masterSchema()));
  TCursor c(session()), copy(session());
  ASSERT_TRUE(c.open("MASTER.DB") && copy.open(":priv:MASTER.DB") && copy.edit());
  int visits = 0;
  std::vector<std::string> names;
  ASSERT_TRUE(c.scan([&](TCursor& at) {
    // Scans go in key order and the keys run from 1 without gaps, so the number of the visit is
    // also the key expected.
    const int i = ++visits;
    EXPECT_EQ(at.fieldValue("InvoiceNumber"), key(i));
    // The key alone for the first hundred; then the name, the whole record, and a copy of it.
    if (i <= 100) return true;
    names.push_back(at.fieldValue("Name").toString());
    // The same name as above, read now by its position among all the values: it is the master
    // record's second field.
    EXPECT_EQ(at.values()[1], name(i));
    // The copies go to the private table, so the scanned table itself is not written to during the
    // scan.
    return copy.insertRecord() && copy.copyRecord(at) && copy.unlockRecord();
  }));
  EXPECT_EQ(visits, 150);
  // Visits 101 to 150, the ones that went past the early return.
  ASSERT_EQ(names.size(), 50u);
  EXPECT_EQ(names.front(), "Customer 101");
  EXPECT_EQ(names.back(), "Customer 150");
  TCursor copied(session());
  ASSERT_TRUE(copied.open(":priv:MASTER.DB") && copied.qLocate(key(150)));
  EXPECT_EQ(copied.fieldValue("Name"), name(150));
  EXPECT_TRUE(errors().empty()) << errors().topMessage();
}

// Another user deletes the record after the scan has read it ahead: the body then sees the
// record as it was or a failure with an entry, never a blank taken for the stored value.
TEST_P(CursorTest, ScanReadingARecordAnotherUserDeletedMeanwhileReportsIt) {
  addInvoices(3);
  // A second session, not just a second cursor, so the delete comes from another user's
  // connection.
  std::unique_ptr<host::Session> bob = store_.openSession("bob");
  TCursor c(session()), theirs(*bob);
  ASSERT_TRUE(c.open("MASTER.DB") && theirs.open("MASTER.DB") && theirs.edit());
  // Visit 1 only counts, visit 2 has bob delete record 3, and visit 3 still takes place, as its
  // key was read ahead.
  int visits = 0;
  ASSERT_TRUE(c.scan([&](TCursor& at) {
    // After the first record the scan has read the others ahead.
    if (++visits == 2) return theirs.qLocate(key(3)) && theirs.deleteRecord();
    if (visits == 3) {
      EXPECT_EQ(at.fieldValue("InvoiceNumber"), key(3));
      const Value name3 = at.fieldValue("Name");
      // The embedded store reads the index alone ahead, so its scan finds the record gone.
      if (store_.kind() == testsupport::StoreKind::kEmbedded) {
        EXPECT_TRUE(name3.isBlank());
      }
      // Other stores may have read the whole record ahead, so either outcome passes, but a blank
      // must come with its entry and a name must be the stored one.
      if (name3.isBlank()) {
        EXPECT_EQ(errors().topCode(), host::kRecordNotFound) << errors().topMessage();
      } else {
        EXPECT_EQ(name3, name(3));
      }
    }
    return true;
  }));
  // The deleted record still gets its visit, and the failed read inside it doesn't stop the scan.
  EXPECT_EQ(visits, 3);
}

TEST_P(CursorTest, ScanStopsWithFalseWhenTheBodyAnswersFalse) {
  addInvoices(3);
  TCursor c(session());
  ASSERT_TRUE(c.open("MASTER.DB"));
  int visits = 0;
  // The body answers true at visit 1 and false at visit 2, so record 3 is never reached and scan
  // itself returns false.
  EXPECT_FALSE(c.scan([&](TCursor&) { return ++visits < 2; }));
  EXPECT_EQ(visits, 2);
}

INVOICEFORM_ON_EACH_STORE(CursorTest);

}  // namespace
