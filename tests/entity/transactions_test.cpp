// Commit, rollback and delete of a whole invoice against real forms: afterwards no lock is left
// on its records and others can take them at once; a rollback restores exactly the prior state,
// also after a failure part-way; a prior state that could not be saved whole is never used.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/entity/invoice_fixture.h"

namespace {

using namespace host::form;
using clerk::Clerk;
using testsupport::InvoiceFixture;

using testsupport::changeAcme;
using testsupport::kAcme;
using testsupport::kAcmeLines;
using testsupport::kIncompleteRollback;

struct Ending {
  const char* name;
  std::function<void(Clerk&)> end;
};

class NoLockLeftTest : public ::testing::TestWithParam<Ending> {};

TEST_P(NoLockLeftTest, AfterTheTransactionOthersCanLockEveryRecordAtOnce) {
  InvoiceFixture f;
  auto alice = f.clerk("alice");
  changeAcme(*alice);
  ASSERT_FALSE(f.othersCanLock(kAcme));
  alice->dialogs().answers() = {"Yes"};
  GetParam().end(*alice);
  EXPECT_TRUE(alice->dialogs().answers().empty()) << "the question was not asked";
  EXPECT_EQ(f.count(*alice, "Entitylk"), 0);
  EXPECT_FALSE(f.exists(*alice, ":priv:MASTER.DB"));
  EXPECT_FALSE(f.exists(*alice, ":priv:DETAIL.DB"));
  EXPECT_TRUE(f.othersCanLock(kAcme));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, NoLockLeftTest,
    ::testing::Values(Ending{"CommitButton", [](Clerk& u) { u.click("CommitButton"); }},
                      Ending{"LeavingEditMode", [](Clerk& u) { u.key(VK_F9); }},
                      Ending{"RollbackButton", [](Clerk& u) { u.click("RollBackButton"); }},
                      Ending{"DeleteButton", [](Clerk& u) { u.click("DeleteButton"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RollbackTest, AFailurePartWayCanBeRepeatedAndThenRestoresCompletely) {
  InvoiceFixture f;
  auto alice = f.clerk("alice", true);
  changeAcme(*alice);
  ASSERT_NE(f.lines(*alice, kAcme), kAcmeLines);
  // The second line item written back fails.
  f.sharedFaults->failNth(testsupport::StoreOp::kInsert, 2);
  alice->dialogs().answers() = {"Yes"};
  alice->click("RollBackButton");
  ASSERT_FALSE(alice->dialogs().shown.empty());
  EXPECT_EQ(alice->dialogs().shown.back().rfind("stack A fatal error has occurred", 0), 0u)
      << alice->dialogs().shown.back();
  EXPECT_EQ(f.count(*alice, "Entitylk"), 1);
  EXPECT_TRUE(f.exists(*alice, ":priv:DETAIL.DB"));

  alice->dialogs().answers() = {"Yes"};
  alice->click("RollBackButton");
  EXPECT_EQ(f.lines(*alice, kAcme), kAcmeLines);
  EXPECT_EQ(alice->shown("Master.Name"), "Acme Hardware");
  EXPECT_EQ(f.count(*alice, "Entitylk"), 0);
  EXPECT_FALSE(f.exists(*alice, ":priv:DETAIL.DB"));
  EXPECT_TRUE(f.othersCanLock(kAcme));
}

TEST(PriorStateTest, ASaveThatFailsPartWayKeepsTheLockButLeavesNoCopyToRestoreFrom) {
  InvoiceFixture f;
  auto alice = f.clerk("alice", true);
  // The master copy and the first line item are saved; the second line item fails.
  alice->type("A");  // opens the private store, which the plan below is made on
  alice->dialogs().answers() = {"Yes"};
  alice->click("RollBackButton");  // back to the start, copies gone
  ASSERT_EQ(f.count(*alice, "Entitylk"), 0);
  ASSERT_NE(f.privateFaults, nullptr);
  f.privateFaults->failNth(testsupport::StoreOp::kInsert, 3);
  alice->dialogs().shown.clear();
  alice->type("B");
  ASSERT_EQ(alice->dialogs().shown.size(), 1u);
  EXPECT_EQ(alice->dialogs().shown.front().rfind("stack A fatal error has occurred", 0), 0u);
  EXPECT_EQ(alice->shown("Master.Name"), "Acme Hardware");
  EXPECT_EQ(f.count(*alice, "Entitylk"), 1) << "the lock stays held";
  EXPECT_FALSE(f.exists(*alice, ":priv:MASTER.DB"));
  EXPECT_FALSE(f.exists(*alice, ":priv:DETAIL.DB"));

  // The next change goes on under the lock held; a rollback cannot restore and says so,
  // destroying nothing and keeping the clerk's edit and the lock.
  alice->type("C");
  EXPECT_EQ(alice->shown("Master.Name"), "C");
  alice->dialogs().shown.clear();
  alice->dialogs().answers() = {"Yes"};
  alice->click("RollBackButton");
  ASSERT_FALSE(alice->dialogs().shown.empty());
  EXPECT_EQ(alice->dialogs().shown.back(), kIncompleteRollback);
  EXPECT_EQ(alice->shown("Master.Name"), "C");
  EXPECT_EQ(f.count(*alice, "Entitylk"), 1);
  EXPECT_EQ(f.count(*alice, "MASTER.DB"), 4);
  EXPECT_EQ(f.lines(*alice, kAcme), kAcmeLines);
}

}  // namespace
