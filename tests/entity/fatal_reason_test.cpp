// A fatal failure of the delete, however the user asked for it, shows the host's reason under
// the fatal text: the button's, the key's and the menu command's own events succeed, since the
// delete's failure is reported through the action they raised.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shell/invoice_form.h"
#include "tests/entity/invoice_fixture.h"
#include "tests/support/faulty_table_store.h"

namespace {

using namespace host::form;
using clerk::Clerk;
using testsupport::InvoiceFixture;

struct Asking {
  const char* name;
  std::function<void(Clerk&)> ask;
};

class DeleteFailureTest : public ::testing::TestWithParam<Asking> {};

TEST_P(DeleteFailureTest, ShowsTheHostsReasonWithTheFatalText) {
  InvoiceFixture f;
  auto alice = f.clerk("alice", true);
  ASSERT_EQ(alice->shown("Master.InvoiceNumber"), "000000000001");
  // The first line item's removal fails.
  f.sharedFaults->failNth(testsupport::StoreOp::kRemove, 1);
  alice->dialogs().answers() = {"Yes"};
  alice->dialogs().shown.clear();
  GetParam().ask(*alice);
  ASSERT_EQ(alice->dialogs().shown.size(), 2u);
  EXPECT_EQ(alice->dialogs().shown.front(),
            "question Confirmation: Delete this entire invoice? -> Yes");
  EXPECT_EQ(alice->dialogs().shown.back(), std::string("stack A fatal error has occurred: ") +
                                               testsupport::FaultyTableStore::kInjected + " | " +
                                               shell::kFatalErrorText);
  // Nothing is undone: the invoice stays locked for another try.
  EXPECT_EQ(f.count(*alice, "Entitylk"), 1);
  EXPECT_EQ(f.count(*alice, "MASTER.DB"), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Askings, DeleteFailureTest,
    ::testing::Values(Asking{"DeleteButton", [](Clerk& u) { u.click("DeleteButton"); }},
                      Asking{"CtrlDelete", [](Clerk& u) { u.key(VK_DELETE, true); }},
                      Asking{"MenuDelete", [](Clerk& u) { u.editor().menu(DataDeleteRecord); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
