// A prior state whose save failed at any one of its writes is never rolled back from: the
// rollback says so and changes no stored record of the invoice, keeping the lock and the
// clerk's edit; on both stores (the copies are always in the private directory's own).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/form/host_constants.h"
#include "tests/entity/invoice_fixture.h"

namespace {

using testsupport::InvoiceFixture;

using testsupport::kAcme;
using testsupport::kAcmeLines;
using testsupport::kIncompleteRollback;

struct FailedWrite {
  testsupport::StoreOp op;
  int nth;
  const char* what;
};

// Every write of the save of the first demo invoice (one master record, three line items):
// the two copy tables and the record vouching for them, each record, and the commit.
const std::vector<FailedWrite> kWrites = {
    {testsupport::StoreOp::kCreateTable, 1, "master copy created"},
    {testsupport::StoreOp::kCreateTable, 2, "detail copy created"},
    {testsupport::StoreOp::kCreateTable, 3, "prior state record's table created"},
    {testsupport::StoreOp::kInsert, 1, "master record copied"},
    {testsupport::StoreOp::kInsert, 2, "first line item copied"},
    {testsupport::StoreOp::kInsert, 4, "last line item copied"},
    {testsupport::StoreOp::kInsert, 5, "prior state record written"},
    {testsupport::StoreOp::kCommitTransaction, 1, "the copies committed"},
};

class PriorStateSaveTest : public testsupport::OnEachStore {};

TEST_P(PriorStateSaveTest, ARollbackAfterAFailedSaveChangesNothingStored) {
  for (const FailedWrite& write : kWrites) {
    SCOPED_TRACE(write.what);
    InvoiceFixture f(GetParam());
    auto alice = f.clerk("alice", true);
    // A first lock and rollback open the private store, on which the failure is planned.
    alice->type("A");
    alice->dialogs().answers() = {"Yes"};
    alice->click("RollBackButton");
    ASSERT_EQ(f.count(*alice, "Entitylk"), 0);
    ASSERT_NE(f.privateFaults, nullptr);
    f.privateFaults->failNth(write.op, write.nth);

    alice->dialogs().shown.clear();
    alice->type("B");
    ASSERT_EQ(alice->dialogs().shown.size(), 1u);
    EXPECT_EQ(alice->dialogs().shown.front().rfind("stack A fatal error has occurred", 0), 0u)
        << alice->dialogs().shown.front();
    EXPECT_EQ(f.count(*alice, "Entitylk"), 1) << "the lock stays held";

    alice->type("C");
    alice->dialogs().shown.clear();
    alice->dialogs().answers() = {"Yes"};
    alice->click("RollBackButton");
    ASSERT_FALSE(alice->dialogs().shown.empty());
    EXPECT_EQ(alice->dialogs().shown.back(), kIncompleteRollback);
    EXPECT_EQ(alice->shown("Master.Name"), "C") << "the clerk's edit stays";
    EXPECT_EQ(f.count(*alice, "Entitylk"), 1);
    EXPECT_EQ(f.count(*alice, "MASTER.DB"), 4);
    EXPECT_EQ(f.lines(*alice, kAcme), kAcmeLines);
    EXPECT_EQ(f.storedName(kAcme), "Acme Hardware");
  }
}

// The copies' removal at the end of a step is one transaction too: failing at its last table
// it keeps them all, so the record vouching for them never goes while a copy stays.
TEST_P(PriorStateSaveTest, ARemovalThatFailsKeepsEveryCopy) {
  InvoiceFixture f(GetParam());
  auto alice = f.clerk("alice", true);
  alice->type("A");
  ASSERT_NE(f.privateFaults, nullptr);
  ASSERT_TRUE(f.exists(*alice, ":priv:DETAIL.DB"));
  f.privateFaults->failNth(testsupport::StoreOp::kDropTable, 3);
  alice->key(host::form::VK_ESCAPE);
  alice->dialogs().answers() = {"Yes"};
  alice->click("RollBackButton");
  for (const char* table : {":priv:PriorState", ":priv:MASTER.DB", ":priv:DETAIL.DB"})
    EXPECT_TRUE(f.exists(*alice, table)) << table;
}

INVOICEFORM_ON_EACH_STORE(PriorStateSaveTest);

}  // namespace
