// Keyed tables: the primary key refuses duplicates without touching the table, and a view
// ordered by a secondary index and restricted to one invoice shows that invoice's lines only,
// in line order.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/invoice_tables.h"
#include "host/tcursor.h"
#include "tests/support/assert_ok.h"
#include "tests/support/shared_store.h"
#include "tests/support/value_printer.h"

namespace {

using host::TCursor;
using host::Value;
using testsupport::postNew;

Value key(int i) { return Value::text(data::formatKey(i)); }

class KeyedTableTest : public testsupport::OnEachStore {
 protected:
  KeyedTableTest() : session_(store_.openSession()) {
    testsupport::createTables(*session_, data::sharedSchemas());
  }

  host::Session& session() { return *session_; }

  // Every record of `table` in key order, as field values.
  std::vector<std::vector<Value>> contents(const std::string& table) {
    std::vector<std::vector<Value>> rows;
    TCursor c(session());
    EXPECT_TRUE(c.open(table));
    EXPECT_TRUE(c.scan([&](TCursor& at) {
      rows.push_back(at.values());
      return true;
    }));
    return rows;
  }

  testsupport::SharedStore store_{GetParam()};
  std::unique_ptr<host::Session> session_;
};

TEST_P(KeyedTableTest, PostingATakenKeyFailsAndLeavesTheTableAsItWas) {
  TCursor c(session());
  ASSERT_TRUE(c.open("Entitylk") && c.edit());
  ASSERT_TRUE(postNew(c, {{"EntityID", key(1)}, {"UserID", Value::text("alice")}}));
  ASSERT_TRUE(postNew(c, {{"EntityID", key(2)}, {"UserID", Value::text("bob")}}));
  const auto before = contents("Entitylk");

  ASSERT_TRUE(c.insertRecord());
  ASSERT_TRUE(c.setFieldValue("EntityID", key(1)));
  ASSERT_TRUE(c.setFieldValue("UserID", Value::text("carol")));
  EXPECT_FALSE(c.postRecord());
  EXPECT_EQ(session().errors().topCode(), host::kDuplicateKey);
  EXPECT_NE(session().errors().topMessage().find("Entitylk"), std::string::npos);
  EXPECT_EQ(contents("Entitylk"), before);
  EXPECT_EQ(c.nRecords(), 2);

  // The refused record is still the cursor's, new, and posts under a free key.
  EXPECT_TRUE(c.recordStatus("New"));
  ASSERT_TRUE(c.setFieldValue("EntityID", key(3)));
  ASSERT_TRUE(c.postRecord());
  EXPECT_EQ(c.nRecords(), 3);
}

TEST_P(KeyedTableTest, ChangingAStoredKeyToATakenOneFailsAndLeavesTheTableAsItWas) {
  TCursor c(session());
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(postNew(c, {{"InvoiceNumber", key(1)}, {"Name", Value::text("First")}}));
  ASSERT_TRUE(postNew(c, {{"InvoiceNumber", key(2)}, {"Name", Value::text("Second")}}));
  const auto before = contents("MASTER.DB");

  ASSERT_TRUE(c.qLocate(key(2)));
  ASSERT_TRUE(c.setFieldValue("InvoiceNumber", key(1)));
  EXPECT_FALSE(c.unlockRecord());
  EXPECT_EQ(session().errors().topCode(), host::kDuplicateKey);
  EXPECT_EQ(contents("MASTER.DB"), before);
}

TEST_P(KeyedTableTest, AnUnpostedNewRecordWithABlankKeyIsRefused) {
  TCursor c(session());
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit() && c.insertRecord());
  ASSERT_TRUE(c.setFieldValue("Name", Value::text("No number")));
  EXPECT_FALSE(c.postRecord());
  EXPECT_EQ(session().errors().topCode(), host::kBlankKey);
  EXPECT_TRUE(contents("MASTER.DB").empty());
}

// Line items of two invoices, stored out of line order, with a line that has no number yet
// and two lines sharing a number (the index is not unique: ties go in insertion order).
class InvoiceLinesTest : public KeyedTableTest {
 protected:
  struct Line {
    int item;
    int invoice;
    std::optional<int> sequence;
    const char* description;
  };

  InvoiceLinesTest() {
    const Line lines[] = {
        {10, 1, 3, "c"},       {11, 2, 1, "other"},
        {12, 1, 1, "a"},       {13, 1, std::nullopt, "unnumbered"},
        {14, 1, 2, "b"},       {15, 2, 2, "other"},
        {16, 1, 2, "b again"},
    };
    TCursor c(session());
    if (!c.open("DETAIL.DB") || !c.edit()) throw std::runtime_error("open DETAIL.DB");
    for (const Line& line : lines) {
      const Value sequence = line.sequence ? Value::integer(*line.sequence) : Value::blank();
      if (!postNew(c, {{"itemNumber", key(line.item)},
                       {"InvoiceNumber", key(line.invoice)},
                       {"SequenceNumber", sequence},
                       {"Description", Value::text(line.description)}})) {
        throw std::runtime_error(session().errors().topMessage());
      }
    }
  }

  // The view a display object of the first invoice's lines opens.
  host::ViewSpec firstInvoiceLines() {
    const host::StatusOr<std::optional<host::TableSchema>> found =
        session().sharedStore().findTable("DETAIL.DB");
    EXPECT_TRUE(found);
    const std::optional<host::TableSchema>& detail = found.value();
    const host::IndexDef* index = detail->findIndex(data::kInvoiceSequenceIndex);
    EXPECT_NE(index, nullptr);
    host::ViewSpec view;
    view.order = index->fields;
    view.restriction = {{detail->fieldIndex("InvoiceNumber"), key(1)}};
    return view;
  }

  static std::vector<std::string> descriptions(TCursor& c) {
    std::vector<std::string> seen;
    EXPECT_TRUE(c.scan([&](TCursor& at) {
      seen.push_back(at.fieldValue("Description").toString());
      return true;
    }));
    return seen;
  }

  const std::vector<std::string> inLineOrder_{"unnumbered", "a", "b", "b again", "c"};
};

TEST_P(InvoiceLinesTest, ARestrictedIndexViewShowsOneInvoicesLinesInLineOrder) {
  TCursor c(session());
  ASSERT_TRUE(c.openView("DETAIL.DB", firstInvoiceLines(), std::nullopt));
  EXPECT_EQ(c.fieldValue("Description"), Value::text("unnumbered"));
  EXPECT_EQ(c.nRecords(), 5);
  EXPECT_EQ(descriptions(c), inLineOrder_);

  // Backwards, record by record, the same lines in reverse.
  std::vector<std::string> backwards;
  ASSERT_TRUE(c.end());
  do backwards.push_back(c.fieldValue("Description").toString());
  while (c.priorRecord());
  EXPECT_EQ(backwards, std::vector<std::string>(inLineOrder_.rbegin(), inLineOrder_.rend()));
}

TEST_P(InvoiceLinesTest, DroppingTheFilterKeepsTheRestriction) {
  host::ViewSpec view = firstInvoiceLines();
  ASSERT_OK_AND_ASSIGN(std::optional<host::TableSchema> detail,
                       session().sharedStore().findTable("DETAIL.DB"));
  view.filter = {{detail->fieldIndex("Description"), Value::text("b")}};

  TCursor c(session());
  ASSERT_TRUE(c.openView("DETAIL.DB", view, std::nullopt));
  EXPECT_EQ(descriptions(c), std::vector<std::string>{"b"});
  ASSERT_TRUE(c.dropGenFilter());
  EXPECT_EQ(c.nRecords(), 5);
  EXPECT_EQ(descriptions(c), inLineOrder_);
}

// A filter that hides every line leaves no record current; once it is dropped the cursor
// stands on the first line, so that deleting until empty removes each of them.
TEST_P(InvoiceLinesTest, DroppingAFilterThatHidEveryRecordStandsOnTheFirst) {
  host::ViewSpec view = firstInvoiceLines();
  ASSERT_OK_AND_ASSIGN(std::optional<host::TableSchema> detail,
                       session().sharedStore().findTable("DETAIL.DB"));
  view.filter = {{detail->fieldIndex("Description"), Value::text("none of them")}};

  TCursor c(session());
  ASSERT_TRUE(c.openView("DETAIL.DB", view, std::nullopt));
  ASSERT_TRUE(c.isEmpty());
  ASSERT_TRUE(c.dropGenFilter());
  ASSERT_FALSE(c.isEmpty());
  EXPECT_EQ(c.fieldValue("Description"), Value::text(inLineOrder_.front()));
  ASSERT_TRUE(c.edit());
  int deleted = 0;
  while (!c.isEmpty() && deleted <= 5) {
    ASSERT_TRUE(c.deleteRecord());
    ++deleted;
  }
  EXPECT_EQ(deleted, 5);
  ASSERT_TRUE(c.endEdit());
}

TEST_P(InvoiceLinesTest, AnAttachedCursorSeesTheSameViewFromTheSameRecord) {
  TCursor shown(session());
  ASSERT_TRUE(shown.openView("DETAIL.DB", firstInvoiceLines(), std::nullopt));
  ASSERT_TRUE(shown.nextRecord() && shown.nextRecord());
  TCursor attached(session());
  ASSERT_TRUE(attached.attach(shown));
  EXPECT_EQ(attached.fieldValue("Description"), Value::text("b"));
  EXPECT_EQ(descriptions(attached), inLineOrder_);
}

TEST_P(InvoiceLinesTest, OpenViewOnARecordOutsideTheViewStartsAtTheFirst) {
  std::optional<host::RowId> otherInvoicesLine;
  TCursor all(session());
  ASSERT_TRUE(all.open("DETAIL.DB") && all.qLocate(key(11)));
  otherInvoicesLine = all.recordId();
  ASSERT_TRUE(otherInvoicesLine);

  TCursor c(session());
  ASSERT_TRUE(c.openView("DETAIL.DB", firstInvoiceLines(), otherInvoicesLine));
  EXPECT_EQ(c.fieldValue("Description"), Value::text("unnumbered"));
}

// The record asked for, when the view's generic filter leaves it out (by a condition, or by a
// test of the record), is not made current: the first record the view shows is.
TEST_P(InvoiceLinesTest, OpenViewOnARecordTheFilterLeavesOutStartsAtTheFirstShown) {
  ASSERT_OK_AND_ASSIGN(std::optional<host::TableSchema> detail,
                       session().sharedStore().findTable("DETAIL.DB"));
  const int description = detail->fieldIndex("Description");
  struct Case {
    const char* name;
    host::ViewSpec view;
    int openOn;  // the line's item number
  };
  host::ViewSpec byCondition = firstInvoiceLines(), byTest = firstInvoiceLines();
  byCondition.filter = {{description, Value::text("b")}};
  byTest.tests = {[description](const std::vector<Value>& values) {
    return values[static_cast<std::size_t>(description)].toString().rfind("b", 0) == 0;
  }};
  for (const Case& c : {Case{"a condition", byCondition, 10}, Case{"a record test", byTest, 12}}) {
    SCOPED_TRACE(c.name);
    TCursor all(session());
    ASSERT_TRUE(all.open("DETAIL.DB") && all.qLocate(key(c.openOn)));
    TCursor shown(session());
    ASSERT_TRUE(shown.openView("DETAIL.DB", c.view, all.recordId()));
    EXPECT_EQ(shown.fieldValue("Description"), Value::text("b"));
  }
}

INVOICEFORM_ON_EACH_STORE(KeyedTableTest);
INVOICEFORM_ON_EACH_STORE(InvoiceLinesTest);

}  // namespace
