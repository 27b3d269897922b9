// The invoice's history as the form writes it: each commit, rollback and delete is one entry,
// with who, when (the form's clock) and every field it changed, written in the step's own
// transaction (a write of it that fails leaves neither the entry nor the step); a store made
// before the history table works on without it, telling the clerk once. On both stores.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/admin.h"
#include "app/history_text.h"
#include "data/invoice_history.h"
#include "data/invoice_tables.h"
#include "host/table.h"
#include "host/table_store_wrapper.h"
#include "host/transaction.h"
#include "layout/invoice_layout.h"
#include "tests/entity/invoice_fixture.h"
#include "tests/support/assert_ok.h"

namespace {

using namespace host::form;
using clerk::Clerk;
using testsupport::changeAcme;
using testsupport::InvoiceFixture;
using testsupport::kAcme;
using testsupport::kAcmeLines;

constexpr const char* kNoHistory =
    "This store keeps no history of the invoices (invoicectl upgrade adds it)";

// A moment of the clerk's faked clock: 25-12-2026 14:02:05 UTC.
clerk::ClerkEnv::FixedClock at1402() {
  using namespace std::chrono;
  return {sys_days{year{2026} / 12 / 25} + hours{14} + minutes{2} + seconds{5}, seconds{0}};
}

std::vector<std::string> historyOf(InvoiceFixture& f, const std::string& invoice) {
  const host::StatusOr<std::unique_ptr<host::Session>> reader =
      host::Session::open(f.store.location().asRole("checker"), "", "checker");
  EXPECT_TRUE(reader.isOk());
  std::vector<data::HistoryEntry> entries;
  const host::Status s = data::readInvoiceHistory((*reader)->sharedStore(), invoice, entries);
  if (!s) return {"cannot read: " + s.message()};
  // Read by a clerk an hour ahead of UTC: times show in the reader's zone and format.
  clerk::ClerkEnv reading("reader", std::nullopt, clerk::ClerkEnv::Sleep::kCounted);
  reading.setClock(clerk::ClerkEnv::FixedClock{at1402().now, std::chrono::hours(1)});
  const RegionalSettings settings = RegionalSettings::fixedForScripts();
  return app::historyLines(entries, app::shownByDesign(layout::invoiceFormSpec(), settings),
                           app::shownInLocalTime(reading, settings));
}

struct StepCase {
  const char* name;
  std::function<void(Clerk&)> step;  // answered Yes
  int insertsBefore;                 // the step's inserts before its entry's (a line posted)
  std::vector<std::string> history;
  friend void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }
};

const std::vector<StepCase> kSteps = {
    {"Commit",
     [](Clerk& alice) {
       changeAcme(alice);
       alice.click("CommitButton");
     },
     1,
     {"Entry 1, 25-12-2026 15:02: Commit by alice",
      "    Invoice: Name Acme Hardware -> Acme changed",
      "    Line 1 (item 000000000002): Quantity 2.00 -> 5.00",
      "    Line 4 (item 000000000011) added: SequenceNumber 4, Quantity 9.00, Description Added, "
      "Amount $1.00",
      "    Line 2 (item 000000000003) removed: SequenceNumber 2, Quantity 10.00, Description Box "
      "of nails, Amount $42.50"}},
    {"Rollback",
     [](Clerk& alice) {
       changeAcme(alice);
       alice.click("RollBackButton");
     },
     1,
     {"Entry 1, 25-12-2026 15:02: Rollback by alice",
      "    Invoice: Name Acme changed -> Acme Hardware",
      "    Line 1 (item 000000000002): Quantity 5.00 -> 2.00",
      "    Line 2 (item 000000000003) added: SequenceNumber 2, Quantity 10.00, Description Box of "
      "nails, Amount $42.50",
      "    Line 4 (item 000000000011) removed: SequenceNumber 4, Quantity 9.00, Description "
      "Added, Amount $1.00"}},
    {"DeleteUntouched",
     [](Clerk& alice) { alice.click("DeleteButton"); },
     0,
     {"Entry 1, 25-12-2026 15:02: Delete by alice",
      "    Invoice removed: Name Acme Hardware, Amount $93.15, Date 13-12-2026",
      "    Line 1 (item 000000000002) removed: SequenceNumber 1, Quantity 2.00, Description Claw "
      "hammer, Amount $31.90",
      "    Line 2 (item 000000000003) removed: SequenceNumber 2, Quantity 10.00, Description Box "
      "of nails, Amount $42.50",
      "    Line 3 (item 000000000004) removed: SequenceNumber 3, Quantity 1.00, Description "
      "Spirit level, Amount $18.75"}},
};

class HistoryTest : public testsupport::OnEachStore {};

TEST_P(HistoryTest, EachStepIsOneEntryOfWhoWhenAndEveryFieldItChanged) {
  for (const StepCase& c : kSteps) {
    SCOPED_TRACE(c.name);
    InvoiceFixture f(GetParam());
    auto alice = f.clerk("alice");
    alice->env().setClock(at1402());
    EXPECT_EQ(historyOf(f, kAcme), std::vector<std::string>{}) << "a touch is no entry";
    alice->dialogs().answers() = {"Yes"};
    c.step(*alice);
    EXPECT_TRUE(alice->dialogs().answers().empty()) << "the question was not asked";
    EXPECT_EQ(historyOf(f, kAcme), c.history);
  }
}

// A write of the entry that fails fails the step, and undoes what the entry had written: the
// invoice stays as it was, locked, and the next try records the step once.
TEST_P(HistoryTest, AnEntryThatCannotBeWrittenLeavesNeitherItNorTheStep) {
  for (const StepCase& c : kSteps) {
    SCOPED_TRACE(c.name);
    InvoiceFixture f(GetParam());
    auto alice = f.clerk("alice", true);
    alice->type("A");  // locks, and opens the stores the failure is planned on
    alice->key(VK_ESCAPE);
    ASSERT_NE(f.sharedFaults, nullptr);
    // After the entry's heading, at its first change.
    f.sharedFaults->failNth(testsupport::StoreOp::kInsert, c.insertsBefore + 2);
    alice->dialogs().shown.clear();
    alice->dialogs().answers() = {"Yes"};
    c.step(*alice);
    EXPECT_FALSE(alice->dialogs().shown.empty()) << "the failure was not shown";
    EXPECT_EQ(historyOf(f, kAcme), std::vector<std::string>{});
    EXPECT_EQ(f.count(*alice, "Entitylk"), 1) << "the lock stays held";
    EXPECT_EQ(f.count(*alice, "MASTER.DB"), 4);
    alice->dialogs().answers() = {"Yes"};
    if (std::string(c.name) == "Commit")
      alice->click("CommitButton");
    else if (std::string(c.name) == "Rollback")
      alice->click("RollBackButton");
    else
      alice->click("DeleteButton");
    EXPECT_EQ(f.count(*alice, "Entitylk"), 0);
    const std::vector<std::string> history = historyOf(f, kAcme);
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front().rfind("Entry 1, ", 0), 0u) << history.front();
    EXPECT_EQ(history.front().find("Entry 2"), std::string::npos);
  }
}

// A change of the invoice's records after the commit's question read them (here another
// session's, made as the entry's transaction begins) is in the entry: it records the invoice
// as it stands when written, not as the question showed it.
TEST_P(HistoryTest, ACommitsEntryRecordsTheInvoiceAsItStandsWhenWritten) {
  InvoiceFixture f(GetParam());
  // The shared store, running a step once before the next transaction begins.
  class BeforeBegin final : public host::TableStoreWrapper {
   public:
    using TableStoreWrapper::TableStoreWrapper;
    host::Status beginTransaction() override {
      if (step) std::exchange(step, {})();
      return TableStoreWrapper::beginTransaction();
    }
    std::function<void()> step;
  };
  BeforeBegin* shared = nullptr;
  auto alice = std::make_unique<Clerk>(
      f.store.location(), f.store.privateRoot(), "alice",
      clerk::ClerkSetup::withLogic().before([&](host::Session& s) {
        s.wrapStores([&](std::unique_ptr<host::TableStore> store, bool isPrivate) {
          if (isPrivate) return store;
          auto wrapped = std::make_unique<BeforeBegin>(std::move(store));
          shared = wrapped.get();
          return std::unique_ptr<host::TableStore>(std::move(wrapped));
        });
      }));
  alice->key(VK_F9);
  alice->env().setClock(at1402());
  ASSERT_NE(shared, nullptr);
  changeAcme(*alice);
  shared->step = [&] {
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> bob,
                         host::Session::open(f.store.location(), "", "bob"));
    host::TCursor line(*bob);
    ASSERT_TRUE(line.open("DETAIL.DB") && line.edit() &&
                line.qLocate(host::Value::text("000000000004")) &&
                line.setFieldValue("Quantity", host::Value::number(7)) && line.unlockRecord())
        << bob->errors().topMessage();
  };
  alice->dialogs().answers() = {"Yes"};
  alice->click("CommitButton");
  EXPECT_FALSE(shared->step) << "no transaction began";
  std::vector<std::string> expected = kSteps.front().history;
  expected.insert(expected.begin() + 3, "    Line 3 (item 000000000004): Quantity 1.00 -> 7.00");
  EXPECT_EQ(historyOf(f, kAcme), expected);
}

// Each entry is numbered after the invoice's last, whoever wrote that one: a clerk's next
// entry after another clerk's, and after one of its own that was undone, takes the number
// that follows what the table holds.
TEST_P(HistoryTest, EachEntryIsNumberedAfterTheLastWhoeverWroteIt) {
  InvoiceFixture f(GetParam());
  auto alice = f.clerk("alice", true);
  alice->env().setClock(at1402());
  auto commit = [&](Clerk& clerk, const std::string& typed) {
    clerk.type(typed);
    clerk.dialogs().answers() = {"Yes"};
    clerk.click("CommitButton");
    EXPECT_EQ(f.count(clerk, "Entitylk"), 0) << clerk.dialogs().lastMessage();
  };
  commit(*alice, "A");
  {
    auto bob = f.clerk("bob");
    bob->env().setClock(at1402());
    commit(*bob, "B");
  }
  alice->key(VK_F9);
  alice->key(VK_F9);  // shows the invoice as bob left it
  commit(*alice, "C");
  // An entry that fails after its heading, at its change, is undone with the step.
  alice->type("D");
  ASSERT_NE(f.sharedFaults, nullptr);
  f.sharedFaults->failNth(testsupport::StoreOp::kInsert, 2);
  alice->dialogs().answers() = {"Yes"};
  alice->click("CommitButton");
  EXPECT_EQ(f.count(*alice, "Entitylk"), 1) << "the failed commit went through";
  commit(*alice, "E");
  commit(*alice, "F");
  std::vector<std::string> headings;
  for (const std::string& line : historyOf(f, kAcme))
    if (line.rfind("Entry ", 0) == 0) headings.push_back(line);
  EXPECT_EQ(headings, (std::vector<std::string>{"Entry 5, 25-12-2026 15:02: Commit by alice",
                                                "Entry 4, 25-12-2026 15:02: Commit by alice",
                                                "Entry 3, 25-12-2026 15:02: Commit by alice",
                                                "Entry 2, 25-12-2026 15:02: Commit by bob",
                                                "Entry 1, 25-12-2026 15:02: Commit by alice"}));
}

// A store made before the history table: the steps go on as before, and the clerk is told
// once that no history is kept.
TEST_P(HistoryTest, AStoreWithoutTheTableKeepsNoHistoryAndSaysSoOnce) {
  InvoiceFixture f(GetParam());
  {
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> admin,
                         host::Session::open(f.store.location(), "", "admin"));
    host::Table history(*admin);
    ASSERT_TRUE(history.attach("History") && history.deleteTable());
  }
  auto alice = f.clerk("alice");
  alice->type("First");
  alice->dialogs().answers() = {"Yes"};
  alice->click("CommitButton");
  EXPECT_TRUE(alice->dialogs().shown.size() == 1) << "only the question";
  EXPECT_EQ(alice->dialogs().statusLine, kNoHistory);
  EXPECT_EQ(f.count(*alice, "Entitylk"), 0);
  EXPECT_EQ(f.storedName(kAcme), "First");

  alice->dialogs().statusLine.clear();
  alice->type("Second");
  alice->dialogs().answers() = {"Yes"};
  alice->click("CommitButton");
  EXPECT_EQ(f.storedName(kAcme), "FirstSecond");
  EXPECT_NE(alice->dialogs().statusLine, kNoHistory) << "told a second time";
  EXPECT_EQ(f.lines(*alice, kAcme), kAcmeLines);
}

// A History table made otherwise than this version makes it (here without its last column) is
// neither written nor read wrongly: the steps go on, the clerk is told once, the table is as it
// was.
TEST_P(HistoryTest, AHistoryTableOfOtherColumnsIsLeftAsItIsAndTheClerkToldOnce) {
  InvoiceFixture f(GetParam());
  host::TableSchema other = data::historySchema();
  other.fields.pop_back();
  {
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> admin,
                         host::Session::open(f.store.location(), "", "admin"));
    host::Table history(*admin);
    ASSERT_TRUE(history.attach("History") && history.deleteTable());
    ASSERT_TRUE(admin->sharedStore().createTable(other));
    // On a server the clerks may then read the table, as on a store installed so.
    ASSERT_TRUE(admin->sharedStore()
                    .grantAccess(app::kClerkRole, app::kReaderRole, {std::string(other.name)})
                    .isOk());
  }
  auto alice = f.clerk("alice");
  alice->type("First");
  alice->dialogs().answers() = {"Yes"};
  alice->click("CommitButton");
  EXPECT_EQ(alice->dialogs().statusLine,
            "This store's History table is not made as this version makes it, so no history of "
            "the invoices is kept (invoicectl check says more)");
  EXPECT_EQ(f.storedName(kAcme), "First");
  EXPECT_EQ(f.count(*alice, "Entitylk"), 0);
  EXPECT_EQ(f.count(*alice, "History"), 0);

  alice->dialogs().statusLine.clear();
  alice->type("Second");
  alice->dialogs().answers() = {"Yes"};
  alice->click("RollbackButton");
  EXPECT_EQ(f.storedName(kAcme), "First");
  EXPECT_TRUE(alice->dialogs().statusLine.empty()) << alice->dialogs().statusLine;
  EXPECT_EQ(f.count(*alice, "History"), 0);
}

// An invoice of more line items than one read brings (a thousand): each of them is in its
// delete's entry, and read back.
TEST(LongInvoiceHistoryTest, EveryLineOfAnInvoiceOfManyIsInItsEntry) {
  constexpr int kLines = 1205;
  InvoiceFixture f;
  {
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> admin,
                         host::Session::open(f.store.location(), "", "admin"));
    host::Transaction lines(*admin, host::Transaction::Tables::kShared);
    ASSERT_TRUE(lines.begin());
    host::TCursor detail(*admin);
    ASSERT_TRUE(detail.open("DETAIL.DB") && detail.edit());
    for (int i = 0; i < kLines; ++i) {
      ASSERT_TRUE(testsupport::postNew(
          detail, {{"itemNumber", host::Value::text(std::to_string(900000000000 + i))},
                   {"SequenceNumber", host::Value::integer(10 + i)},
                   {"InvoiceNumber", host::Value::text(kAcme)},
                   {"Description", host::Value::text("Line " + std::to_string(i))}}));
    }
    ASSERT_TRUE(detail.close() && lines.commit());
  }
  auto alice = f.clerk("alice");
  alice->dialogs().answers() = {"Yes"};
  alice->click("DeleteButton");
  ASSERT_EQ(f.count(*alice, "MASTER.DB"), 3);
  const std::vector<std::string> history = historyOf(f, kAcme);
  int removed = 0, numbered = 0;
  for (const std::string& line : history) {
    if (line.find(") removed: SequenceNumber ") != std::string::npos) ++removed;
    if (line.find("Description Line " + std::to_string(kLines - 1) + ",") != std::string::npos)
      ++numbered;
  }
  EXPECT_EQ(removed, kLines + 3);
  EXPECT_EQ(numbered, 1) << "the last line item is not in the entry";
}

INVOICEFORM_ON_EACH_STORE(HistoryTest);

}  // namespace
