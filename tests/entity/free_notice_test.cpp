// The notice that a held invoice is free, and since when it has been held: two clerks' forms in
// one process, a holder in a process of its own that commits or is killed with SIGKILL, each on
// both stores; the time in the waiting clerk's clock and zone; a lock table from before the time.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "data/invoice_tables.h"
#include "host/store_factory.h"
#include "tests/entity/invoice_fixture.h"
#include "tests/support/assert_ok.h"

namespace {

using clerk::Clerk;
using testsupport::InvoiceFixture;
using namespace std::chrono;

const std::string kOffer = "Held by alice: you will be told when it is free";
const std::string kFree = "Invoice 1 is free now";

std::string lockHolder(Clerk& u, const std::string& invoice) {
  host::TCursor c(u.session());
  if (!c.open("Entitylk") || !c.qLocate(host::Value::text(invoice))) return "";
  return c.fieldValue("UserID").toString();
}

// Looks at the store as the window does between keys, until the status line says `text`; a
// server learns of another process's end a moment after it. False when it never does.
bool lookUntilStatus(Clerk& u, const std::string& text) {
  const auto deadline = steady_clock::now() + seconds(30);
  for (;;) {
    u.editor().refresh();
    if (u.dialogs().statusLine == text) return true;
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

class FreeNoticeTest : public testsupport::OnEachStore {
 protected:
  InvoiceFixture f{GetParam()};
};

enum class Release { kCommit, kRollback, kDelete, kClose };

TEST_P(FreeNoticeTest, TheWaitingClerkIsToldOnceWhenTheHolderLetsGo) {
  struct Case {
    const char* name;
    Release release;
  };
  for (const Case c : {Case{"commit", Release::kCommit}, Case{"rollback", Release::kRollback},
                       Case{"delete", Release::kDelete}, Case{"close", Release::kClose}}) {
    SCOPED_TRACE(c.name);
    InvoiceFixture fresh(GetParam());
    auto alice = fresh.clerk("alice");
    alice->type("Alice's");
    auto bob = fresh.clerk("bob");
    bob->type("B");
    EXPECT_EQ(bob->dialogs().statusLine, kOffer);
    bob->editor().refresh();
    EXPECT_EQ(bob->dialogs().statusLine, kOffer) << "told free while alice holds it";

    alice->dialogs().answers() = {"Yes"};
    switch (c.release) {
      case Release::kCommit:
        alice->click("CommitButton");
        break;
      case Release::kRollback:
        alice->click("RollBackButton");
        break;
      case Release::kDelete:
        alice->click("DeleteButton");
        break;
      case Release::kClose:
        ASSERT_TRUE(alice->close());
        break;
    }
    ASSERT_EQ(lockHolder(*bob, "000000000001"), "");
    bob->editor().refresh();
    EXPECT_EQ(bob->dialogs().statusLine, kFree);
    bob->dialogs().statusLine.clear();
    bob->editor().refresh();
    EXPECT_EQ(bob->dialogs().statusLine, "") << "told more than once";
  }
}

enum class HolderEnd { kCommits, kKilled };

// The holder is a program of its own: it commits when told, or is killed with SIGKILL, which
// releases its record lock and leaves its lock record behind.
TEST_P(FreeNoticeTest, AHolderInAnotherProcessFreesTheInvoiceByCommittingOrDying) {
  for (const HolderEnd end : {HolderEnd::kCommits, HolderEnd::kKilled}) {
    SCOPED_TRACE(end == HolderEnd::kCommits ? "commits" : "killed");
    InvoiceFixture fresh(GetParam());
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      close(go[1]);
      {
        auto alice = fresh.clerk("alice");
        alice->type("Alice was here");
        char ok = lockHolder(*alice, "000000000001") == "alice" ? '1' : '0';
        if (write(ready[1], &ok, 1) != 1) _exit(2);
        char command = 0;
        if (read(go[0], &command, 1) != 1) _exit(2);
        alice->dialogs().answers() = {"Yes"};
        alice->click("CommitButton");
        ok = lockHolder(*alice, "000000000001").empty() ? '1' : '0';
        if (write(ready[1], &ok, 1) != 1) _exit(2);
        pause();
      }
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');

    auto bob = fresh.clerk("bob");
    bob->type("B");
    EXPECT_EQ(bob->dialogs().statusLine, kOffer);
    if (end == HolderEnd::kCommits) {
      ASSERT_EQ(write(go[1], "c", 1), 1);
      ASSERT_EQ(read(ready[0], &ok, 1), 1);
      ASSERT_EQ(ok, '1');
    }
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(ready[0]);
    close(go[1]);
    EXPECT_TRUE(lookUntilStatus(*bob, kFree)) << bob->dialogs().statusLine;
    bob->type("Bob");
    EXPECT_EQ(lockHolder(*bob, "000000000001"), "bob");
  }
}

INVOICEFORM_ON_EACH_STORE(FreeNoticeTest);

// Since when, as the refused clerk's own clock and time zone show it; a takeover starts the
// time again.
TEST(LockSinceTest, TheWarningSaysSinceWhenInTheRefusedClerksTime) {
  const sys_seconds taken = sys_days(year(2026) / 12 / 22) + hours(14) + minutes(2);
  struct Case {
    const char* name;
    clerk::ClerkEnv::FixedClock bobsClock;
    const char* since;
  };
  const Case cases[] = {
      {"same day, same zone", {taken + hours(3), seconds(0)}, " since 14:02"},
      {"an hour ahead", {taken, hours(1)}, " since 15:02"},
      {"a day later", {taken + hours(24), seconds(0)}, " since 22-12-2026 14:02"},
      {"already the next day where bob is", {taken, hours(10)}, " since 00:02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InvoiceFixture f;
    auto alice = f.clerk("alice");
    alice->env().setClock(clerk::ClerkEnv::FixedClock{taken, seconds(0)});
    alice->type("Alice's");
    auto bob = f.clerk("bob");
    bob->env().setClock(c.bobsClock);
    bob->type("B");
    ASSERT_EQ(bob->dialogs().shown.size(), 1u);
    EXPECT_EQ(bob->dialogs().shown.front(), std::string("info Warning: Invoice locked by alice") +
                                                c.since + "\n You cannot edit here right now.");
  }
}

TEST(LockSinceTest, ATakeoverIsHeldSinceItsOwnTime) {
  InvoiceFixture f;
  const sys_seconds morning = sys_days(year(2026) / 12 / 22) + hours(9);
  {
    auto alice = f.clerk("alice");
    alice->env().setClock(clerk::ClerkEnv::FixedClock{morning, seconds(0)});
    alice->type("Alice crashed here");
  }  // ends as a crash does: the record stays, unheld
  auto bob = f.clerk("bob");
  bob->env().setClock(clerk::ClerkEnv::FixedClock{morning + hours(2), seconds(0)});
  bob->type("B");
  ASSERT_TRUE(bob->dialogs().shown.empty()) << bob->dialogs().shown.front();
  auto carol = f.clerk("carol");
  carol->env().setClock(clerk::ClerkEnv::FixedClock{morning + hours(3), seconds(0)});
  carol->type("C");
  ASSERT_EQ(carol->dialogs().shown.size(), 1u);
  EXPECT_EQ(carol->dialogs().shown.front(),
            "info Warning: Invoice locked by bob since 11:00\n You cannot edit here right now.");
}

// A lock table as the first schema version made it, without the time: locks work as before and
// the warning names no time.
TEST(LockSinceTest, ALockTableWithoutTheTimeGivesTheWarningWithoutIt) {
  InvoiceFixture f;
  {
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::TableStore> store,
                         host::openStore(f.store.location(), host::StoreOpen::kExisting));
    ASSERT_TRUE(store->dropTable(data::entityLockSchema()));
    ASSERT_TRUE(store->createTable(data::entityLockSchemaV1()));
  }
  auto alice = f.clerk("alice");
  alice->type("Alice's");
  ASSERT_TRUE(alice->dialogs().shown.empty()) << alice->dialogs().shown.front();
  auto bob = f.clerk("bob");
  bob->type("B");
  EXPECT_EQ(bob->dialogs().shown,
            std::vector<std::string>{
                "info Warning: Invoice locked by alice\n You cannot edit here right now."});
  EXPECT_EQ(bob->dialogs().statusLine, kOffer);
  alice->dialogs().answers() = {"Yes"};
  alice->click("CommitButton");
  bob->editor().refresh();
  EXPECT_EQ(bob->dialogs().statusLine, kFree);
}

}  // namespace
