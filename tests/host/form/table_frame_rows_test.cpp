// The table frame keeps the rows it has read: after a post of its own it puts the record posted
// where the store's order places it, and reads the rows again whenever anything else may have
// changed the table: another user's commit (even one made while the post is under way) or a
// write of the logic's own cursors.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/form/host_constants.h"
#include "host/table_store_wrapper.h"
#include "host/tcursor.h"
#include "host/text.h"
#include "host/view_read.h"
#include "tests/host/form/alice_on_blank_line.h"
#include "tests/support/assert_ok.h"
#include "tests/support/invoice_form.h"
#include "tests/support/shared_store.h"

namespace {

using namespace host::form;
using host::Value;

// The shared store, counting the reads of a whole view of the line items (the frame reading
// its rows again) and running a step just before the next insert.
class WatchedStore final : public testsupport::ReadWatchingStore {
 public:
  using ReadWatchingStore::ReadWatchingStore;

  host::StatusOr<host::RowId> insert(
      const host::TableSchema& schema, const std::vector<Value>& values,
      const std::function<host::Status(host::RowId)>& beforeCommit) override {
    if (host::equalsIgnoreCase(schema.name, "DETAIL.DB") && beforeLineInsert)
      std::exchange(beforeLineInsert, {})();
    return TableStoreWrapper::insert(schema, values, beforeCommit);
  }

  int wholeReads = 0;
  std::function<void()> beforeLineInsert;

 private:
  // The logic's scans read from a record on, in batches; only the frame reads from the first
  // record with room for every line.
  void viewRead(const host::TableSchema& schema, host::Seek seek, std::size_t limit) override {
    if (host::equalsIgnoreCase(schema.name, "DETAIL.DB") && seek == host::Seek::kFirst &&
        limit > 1000)
      ++wholeReads;
  }
};

class TableFrameRowsTest : public ::testing::Test {
 protected:
  TableFrameRowsTest() { alice_ = testsupport::aliceOnTheBlankLine(dir_, store_); }

  // Quantity and amount typed on the blank line, posted with the Tab that leaves it.
  void enterLine(const std::string& quantity, const std::string& amount) {
    alice_->type(quantity);
    alice_->key(VK_TAB);
    alice_->key(VK_TAB);
    alice_->type(amount);
    alice_->key(VK_TAB);
  }

  // The frame's rows against the store's: the same records in the same order, and the row
  // shown current the record the cursor stands on.
  void expectRowsAsStored() {
    DataView& frame = *alice_->editor().detail();
    std::vector<host::StoredRow> stored;
    ASSERT_TRUE(host::readView(frame.store(), frame.schema(), frame.cursor().view(),
                               host::Seek::kFirst, nullptr, 1000, stored)
                    .isOk());
    std::vector<host::RowId> expected, shown;
    for (const host::StoredRow& row : stored) expected.push_back(row.id);
    for (const host::StoredRow& row : frame.storedRows()) shown.push_back(row.id);
    EXPECT_EQ(shown, expected);
    if (!frame.blankRecord() && frame.cursor().recordId()) {
      const auto row = static_cast<std::size_t>(frame.currentRow());
      ASSERT_LT(row, shown.size());
      EXPECT_EQ(shown[row], *frame.cursor().recordId());
    }
    ASSERT_OK_AND_ASSIGN(const std::int64_t n,
                         frame.store().count(frame.schema(), frame.cursor().view()));
    EXPECT_EQ(frame.rowCount(), static_cast<int>(n) + (frame.blankRecord() ? 1 : 0));
  }

  // Bob's line item of the first invoice, posted and committed on a connection of his own.
  void bobPostsLine(int sequence) {
    const std::string item = "00000000" + std::to_string(9000 + sequence);
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> bob,
                         host::Session::openEmbedded(dir_.path(), "", "bob"));
    host::TCursor line(*bob);
    ASSERT_TRUE(line.open("DETAIL.DB") && line.edit());
    ASSERT_TRUE(testsupport::postNew(line, {{"itemNumber", Value::text(item)},
                                            {"SequenceNumber", Value::integer(sequence)},
                                            {"InvoiceNumber", Value::text("000000000001")},
                                            {"Quantity", Value::number(1)}}))
        << bob->errors().topMessage();
  }

  testsupport::TempDir dir_;
  WatchedStore* store_ = nullptr;
  std::unique_ptr<clerk::Clerk> alice_;
};

TEST_F(TableFrameRowsTest, APostOfItsOwnIsPlacedWithoutReadingTheRowsAgain) {
  ASSERT_NE(store_, nullptr);
  expectRowsAsStored();
  const auto before = alice_->editor().detail()->storedRows().size();
  store_->wholeReads = 0;
  enterLine("3", "10");
  EXPECT_EQ(store_->wholeReads, 0);
  EXPECT_EQ(alice_->editor().detail()->storedRows().size(), before + 1);
  expectRowsAsStored();

  // A line renumbered to come first moves there, as the store now orders it.
  alice_->key(VK_UP);
  alice_->key(VK_UP);
  ASSERT_TRUE(alice_->form().dmPut("DETAIL.DB", "SequenceNumber", Value::integer(0)));
  alice_->key(VK_DOWN);
  EXPECT_EQ(store_->wholeReads, 0);
  expectRowsAsStored();
}

TEST_F(TableFrameRowsTest, AnotherUsersCommitIsShownEvenOneMadeDuringThePost) {
  ASSERT_NE(store_, nullptr);
  expectRowsAsStored();
  // Between the frame's look at the table and its own insert; numbered to come first, so that
  // nothing next to the line posted tells of it.
  store_->beforeLineInsert = [&] { bobPostsLine(0); };
  (void)alice_->sawDialog("");
  enterLine("3", "10");
  EXPECT_FALSE(alice_->sawDialog("")) << "the post was refused";
  expectRowsAsStored();

  // And one made between events.
  bobPostsLine(600);
  alice_->key(VK_DOWN);
  expectRowsAsStored();
}

TEST_F(TableFrameRowsTest, ALineWrittenByAnotherCursorOfTheFormIsShown) {
  ASSERT_NE(store_, nullptr);
  expectRowsAsStored();
  host::TCursor line(alice_->session());
  ASSERT_TRUE(line.open("DETAIL.DB") && line.edit());
  ASSERT_TRUE(testsupport::postNew(line, {{"itemNumber", Value::text("000000008000")},
                                          {"SequenceNumber", Value::integer(0)},
                                          {"InvoiceNumber", Value::text("000000000001")},
                                          {"Quantity", Value::number(1)}}))
      << alice_->session().errors().topMessage();
  alice_->key(VK_UP);
  expectRowsAsStored();
}

}  // namespace
