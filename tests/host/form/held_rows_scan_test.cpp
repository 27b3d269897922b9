// A logic cursor attached to a table frame scans the rows the frame holds, without reading the
// store, while nobody has written the table since the frame read them; after another user's
// commit, a write of the form's own cursors, or a write of the scan's body, it reads the store,
// so that it visits what the store holds. The line numbering scans this way: a line another
// user added meanwhile still counts.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/form/host_constants.h"
#include "host/form/ui_object.h"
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

// The shared store, counting its reads of the line items and running a step before the next
// cursor on them opens.
class CountingStore final : public testsupport::ReadWatchingStore {
 public:
  using ReadWatchingStore::ReadWatchingStore;

  // `beforeLineOpen` once, before a cursor of the form opens the line items: the logic's
  // attach to the table frame, after the frame's last look at the store.
  host::StatusOr<std::optional<host::TableSchema>> findTable(std::string_view name) override {
    if (host::equalsIgnoreCase(name, "DETAIL.DB") && beforeLineOpen)
      std::exchange(beforeLineOpen, {})();
    return TableStoreWrapper::findTable(name);
  }

  int lineReads = 0;
  std::function<void()> beforeLineOpen;

 private:
  void viewRead(const host::TableSchema& schema, host::Seek, std::size_t) override {
    if (host::equalsIgnoreCase(schema.name, "DETAIL.DB")) ++lineReads;
  }
};

class HeldRowsScanTest : public ::testing::Test {
 protected:
  HeldRowsScanTest() {
    alice_ = testsupport::aliceOnTheBlankLine(dir_, store_);
    // The frame has read its rows.
    (void)alice_->editor().detail()->storedRows();
  }

  DataView& frame() { return *alice_->editor().detail(); }

  // The ids of the frame's view as the store holds them now.
  std::vector<host::RowId> storedIds() {
    std::vector<host::StoredRow> rows;
    EXPECT_TRUE(host::readView(frame().store(), frame().schema(), frame().cursor().view(),
                               host::Seek::kFirst, nullptr, 5000, rows)
                    .isOk());
    std::vector<host::RowId> ids;
    for (const host::StoredRow& row : rows) ids.push_back(row.id);
    return ids;
  }

  // A line item of the first invoice, posted through `session`'s own cursor.
  static void postLine(host::Session& session, int sequence) {
    const std::string item = "000000" + std::to_string(100000 + sequence);
    host::TCursor line(session);
    ASSERT_TRUE(line.open("DETAIL.DB") && line.edit());
    ASSERT_TRUE(testsupport::postNew(line, {{"itemNumber", Value::text(item)},
                                            {"SequenceNumber", Value::integer(sequence)},
                                            {"InvoiceNumber", Value::text("000000000001")},
                                            {"Quantity", Value::number(1)},
                                            {"Description", Value::text("Rope")}}))
        << session.errors().topMessage();
  }

  // Bob's line, committed on a connection of his own.
  void bobPostsLine(int sequence) {
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> bob,
                         host::Session::openEmbedded(dir_.path(), "", "bob"));
    postLine(*bob, sequence);
  }

  testsupport::TempDir dir_;
  CountingStore* store_ = nullptr;
  std::unique_ptr<clerk::Clerk> alice_;
};

TEST_F(HeldRowsScanTest, ScansTheFramesRowsUntilTheTableIsWrittenThenTheStore) {
  struct Case {
    const char* what;
    std::function<void()> meanwhile;  // after the frame read its rows
    bool readsStore;
  };
  const std::vector<Case> cases = {
      {"nothing written", [] {}, false},
      {"another user's line", [this] { bobPostsLine(700); }, true},
      {"a line of the form's own cursor", [this] { postLine(alice_->session(), 701); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.meanwhile();
    const std::vector<host::RowId> expected = storedIds();
    host::TCursor lines(alice_->session());
    ASSERT_TRUE(attach(lines, alice_->object("Detail")));
    store_->lineReads = 0;
    std::vector<host::RowId> visited;
    ASSERT_TRUE(lines.scan([&](host::TCursor& line) {
      visited.push_back(*line.recordId());
      return true;
    }));
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(store_->lineReads > 0, c.readsStore);
    // The frame reads its rows again, as after any change, for the next case.
    alice_->key(VK_UP);
    alice_->key(VK_DOWN);
    (void)frame().storedRows();
  }
}

TEST_F(HeldRowsScanTest, ABodyThatWritesMeetsWhatItWrote) {
  host::TCursor lines(alice_->session());
  ASSERT_TRUE(attach(lines, alice_->object("Detail")));
  // A line the body posts through another cursor, numbered to come last, is met.
  bool posted = false;
  std::vector<host::RowId> visited;
  ASSERT_TRUE(lines.scan([&](host::TCursor& line) {
    if (!posted) {
      posted = true;
      postLine(alice_->session(), 30000);
    }
    visited.push_back(*line.recordId());
    return !line.isBlank("SequenceNumber");
  }));
  EXPECT_EQ(visited, storedIds());
}

TEST_F(HeldRowsScanTest, ABodyGetsTheFieldsTheFrameDoesNotHoldFromTheStore) {
  host::TCursor lines(alice_->session());
  ASSERT_TRUE(attach(lines, alice_->object("Detail")));
  std::vector<host::RowId> visited;
  std::vector<std::string> descriptions;
  ASSERT_TRUE(lines.scan([&](host::TCursor& line) {
    visited.push_back(*line.recordId());
    descriptions.push_back(line.fieldValue("Description").toString());
    return true;
  }));
  EXPECT_EQ(visited, storedIds());
  std::vector<std::string> stored;
  for (const host::RowId id : visited) {
    ASSERT_TRUE(lines.moveToRecord(id));
    stored.push_back(lines.fieldValue("Description").toString());
  }
  EXPECT_EQ(descriptions, stored);
  EXPECT_FALSE(stored.empty() || stored.front().empty());
}

TEST_F(HeldRowsScanTest, ANewLineIsNumberedAfterALineAnotherUserAddedMeanwhile) {
  ASSERT_NE(store_, nullptr);
  (void)alice_->sawDialog("");
  alice_->type("3");
  alice_->key(VK_TAB);
  alice_->key(VK_TAB);
  alice_->type("10");
  // Bob's line is committed after the frame's last look at the store, as the post begins.
  store_->beforeLineOpen = [&] { bobPostsLine(900); };
  alice_->key(VK_TAB);
  EXPECT_FALSE(alice_->sawDialog("")) << "the post was refused";
  host::TCursor lines(alice_->session());
  ASSERT_TRUE(attach(lines, alice_->object("Detail")));
  std::vector<std::int64_t> numbers;
  ASSERT_TRUE(lines.scan([&](host::TCursor& line) {
    numbers.push_back(line.fieldValue("SequenceNumber").asInteger());
    return true;
  }));
  ASSERT_GE(numbers.size(), 2u);
  EXPECT_EQ(numbers[numbers.size() - 2], 900);
  EXPECT_EQ(numbers.back(), 901);
}

}  // namespace
