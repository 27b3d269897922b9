// The entity lock between clerks' forms: the holder's name for the others, a lock left by a
// killed program taken over, the race with a release between the refused post and the search,
// re-entry, and the system checks of the lock routines.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "shell/codes.h"
#include "tests/entity/invoice_fixture.h"
#include "tests/shell/invoice_logic.h"

namespace {

using namespace host::form;
using clerk::Clerk;
using testsupport::InvoiceFixture;

std::string lockHolder(Clerk& u, const std::string& invoice) {
  host::TCursor c(u.session());
  if (!c.open("Entitylk") || !c.qLocate(host::Value::text(invoice))) return "";
  return c.fieldValue("UserID").toString();
}

bool raise(Clerk& u, int code) { return u.form().active().action(shell::UserAction + code); }

TEST(EntityLockTest, ALockLeftByAKilledProgramIsTakenOverAndNamesTheNewHolder) {
  InvoiceFixture f;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The holder: its own process, its own connection; it takes the lock and waits to die.
    close(ready[0]);
    {
      auto alice = f.clerk("alice");
      alice->type("Alice was here");
      const char ok = lockHolder(*alice, "000000000001") == "alice" ? '1' : '0';
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      pause();
    }
    _exit(0);
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, '1');

  auto bob = f.clerk("bob");
  bob->type("B");
  EXPECT_EQ(
      bob->dialogs().shown,
      std::vector<std::string>{
          "info Warning: Invoice locked by alice since 14:02\n You cannot edit here right now."})
      << "refused while the holder runs";
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  bob->dialogs().shown.clear();
  bob->type("Bob");
  EXPECT_TRUE(bob->dialogs().shown.empty()) << bob->dialogs().shown.front();
  EXPECT_EQ(lockHolder(*bob, "000000000001"), "bob");
  EXPECT_EQ(f.count(*bob, "Entitylk"), 1);
  EXPECT_EQ(f.count(*bob, ":priv:DETAIL.DB"), 3) << "the prior state is saved after a takeover";
  // The taken key that led to the takeover was answered; nothing of it is left to be shown
  // with a later failure.
  EXPECT_TRUE(bob->session().errors().empty()) << bob->session().errors().topMessage();
}

TEST(EntityLockTest, AFailureAfterATakeoverIsShownWithoutTheTakenKeyThatLedToIt) {
  InvoiceFixture f;
  auto bob = f.clerk("bob", true);
  // A first lock and rollback open the private store, on which the failure is planned.
  bob->type("A");
  bob->dialogs().answers() = {"Yes"};
  bob->click("RollBackButton");
  ASSERT_NE(f.privateFaults, nullptr);
  {
    // A lock record nobody holds: posted and released, as a program that ended leaves it.
    auto alice = f.clerk("alice");
    host::TCursor lock(alice->session());
    ASSERT_TRUE(lock.open("Entitylk") && lock.edit() && lock.insertRecord());
    ASSERT_TRUE(lock.setFieldValue("EntityID", host::Value::text("000000000001")));
    ASSERT_TRUE(lock.setFieldValue("UserID", host::Value::text("alice")));
    ASSERT_TRUE(lock.unlockRecord() && lock.endEdit() && lock.close());
  }
  f.privateFaults->failNth(testsupport::StoreOp::kCreateTable, 1);
  bob->dialogs().shown.clear();
  bob->type("B");
  ASSERT_EQ(bob->dialogs().shown.size(), 1u);
  const std::string& shown = bob->dialogs().shown.front();
  EXPECT_EQ(shown.rfind("stack A fatal error has occurred", 0), 0u) << shown;
  EXPECT_EQ(shown.find("Key violation"), std::string::npos) << shown;
  EXPECT_EQ(lockHolder(*bob, "000000000001"), "bob") << "taken over, as before the failed save";
}

TEST(EntityLockTest, AnotherUsersLockRefusesTheChangeWithTheHoldersName) {
  InvoiceFixture f;
  auto alice = f.clerk("alice");
  alice->type("Alice's");
  auto bob = f.clerk("bob");
  bob->type("B");
  EXPECT_EQ(
      bob->dialogs().shown,
      std::vector<std::string>{
          "info Warning: Invoice locked by alice since 14:02\n You cannot edit here right now."});
  EXPECT_EQ(bob->shown("Master.Name"), "Acme Hardware");
  EXPECT_EQ(lockHolder(*bob, "000000000001"), "alice");
  EXPECT_EQ(alice->shown("Master.Name"), "Alice's");
}

TEST(EntityLockTest, AReleaseBetweenTheRefusedPostAndTheSearchAsksToTryAgain) {
  InvoiceFixture f;
  auto bob = f.clerk("bob", true);
  // The post is refused as if another user held a lock record, which is gone by the search.
  f.sharedFaults->failNth(testsupport::StoreOp::kInsert, 1, host::kDuplicateKey);
  bob->type("B");
  EXPECT_EQ(bob->dialogs().shown,
            std::vector<std::string>{"stop Error: Cannot lock this invoice right now"});
  EXPECT_EQ(bob->shown("Master.Name"), "Acme Hardware");
  EXPECT_EQ(f.count(*bob, "Entitylk"), 0);
  bob->dialogs().shown.clear();
  bob->type("B");
  EXPECT_TRUE(bob->dialogs().shown.empty());
  EXPECT_EQ(lockHolder(*bob, "000000000001"), "bob");
}

// A lock record the store refuses for a fault (a lock file this clerk may not write) is shown
// with its cause: asked to try again, the clerk would meet the same fault and never learn it.
TEST(EntityLockTest, ALockRecordRefusedForAFaultShowsTheFault) {
  InvoiceFixture f;
  auto bob = f.clerk("bob", true);
  f.sharedFaults->failNth(testsupport::StoreOp::kInsert, 1, host::kStoreFault);
  bob->type("B");
  ASSERT_EQ(bob->dialogs().shown.size(), 1u);
  const std::string& shown = bob->dialogs().shown.front();
  EXPECT_NE(shown.find(testsupport::FaultyTableStore::kInjected), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Cannot lock this invoice right now"), std::string::npos) << shown;
  EXPECT_EQ(bob->shown("Master.Name"), "Acme Hardware");
  EXPECT_EQ(f.count(*bob, "Entitylk"), 0) << "the begun lock record is discarded";
}

TEST(EntityLockTest, LockingTwiceAndUnlockingWithNothingHeldChangeNothing) {
  InvoiceFixture f;
  auto alice = f.clerk("alice");
  EXPECT_TRUE(raise(*alice, shell::UserUnlockEntity));
  EXPECT_TRUE(raise(*alice, shell::UserRemoveEntityLock));
  alice->type("A");
  ASSERT_EQ(f.count(*alice, ":priv:DETAIL.DB"), 3);
  {
    // Had the second lock saved the prior state again, this line would be back.
    host::TCursor copy(alice->session());
    ASSERT_TRUE(copy.open(":priv:DETAIL.DB") && copy.edit() && copy.deleteRecord());
  }
  EXPECT_TRUE(raise(*alice, shell::UserLockEntity));
  EXPECT_EQ(f.count(*alice, ":priv:DETAIL.DB"), 2);
  EXPECT_EQ(f.count(*alice, "Entitylk"), 1);
}

TEST(EntityLockTest, TheLockRoutinesSystemChecks) {
  InvoiceFixture f;
  auto alice = f.clerk("alice");
  alice->key(VK_F9);  // browse mode
  ASSERT_FALSE(alice->form().isEdit());
  EXPECT_FALSE(raise(*alice, shell::UserLockEntity));
  alice->form().finishHostEvent(true);
  EXPECT_EQ(alice->dialogs().shown.back(),
            "stack A fatal error has occurred: Invoice lock requires edit mode | " +
                std::string(shell::kFatalErrorText));
  EXPECT_EQ(f.count(*alice, "Entitylk"), 0);

  // A lock held on another invoice than the one shown is never released by the unlock.
  alice->key(VK_F9);
  alice->type("A");
  host::TCursor other(alice->session());
  ASSERT_TRUE(other.open("MASTER.DB") && other.qLocate(host::Value::text("000000000005")));
  alice->key(VK_ESCAPE);
  alice->key(VK_ESCAPE);
  ASSERT_TRUE(alice->object("Master").resync(other));
  ASSERT_EQ(alice->shown("Master.InvoiceNumber"), "000000000005");
  EXPECT_FALSE(raise(*alice, shell::UserUnlockEntity));
  alice->form().finishHostEvent(true);
  EXPECT_EQ(
      alice->dialogs().shown.back().rfind(
          "stack A fatal error has occurred: System error: Incorrect Entity lock in effect", 0),
      0u);
  EXPECT_EQ(lockHolder(*alice, "000000000001"), "alice");
}

}  // namespace
