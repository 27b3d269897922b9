// The data objects read the store again before input and after each event; a read that fails
// there is put before the user, once, and the form goes on.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "host/form/host_constants.h"
#include "host/tcursor.h"
#include "tests/support/assert_ok.h"
#include "tests/support/faulty_table_store.h"
#include "tests/support/invoice_form.h"

namespace {

using namespace host::form;

TEST(RefreshTest, AReadThatFailsBeforeInputIsShownOnce) {
  testsupport::TempDir dir;
  testsupport::installInvoiceTables(dir.path(), true);
  testsupport::FaultyTableStore* faults = nullptr;
  clerk::Clerk alice(
      dir.path(), dir.sub("private"), "alice", clerk::ClerkSetup().before([&](host::Session& s) {
        s.wrapStores([&](std::unique_ptr<host::TableStore> store, bool isPrivate) {
          auto faulty = std::make_unique<testsupport::FaultyTableStore>(std::move(store));
          if (!isPrivate) faults = faulty.get();
          return std::unique_ptr<host::TableStore>(std::move(faulty));
        });
      }));
  ASSERT_NE(faults, nullptr);
  // Another user's post makes alice's form read its records again before her next key.
  {
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> bob,
                         host::Session::openEmbedded(dir.path(), "", "bob"));
    host::TCursor invoice(*bob);
    ASSERT_TRUE(invoice.open("MASTER.DB") && invoice.edit() &&
                invoice.setFieldValue("Name", host::Value::text("Renamed")) &&
                invoice.unlockRecord());
  }
  faults->failNth(testsupport::StoreOp::kFetch, 1, host::kStoreFault,
                  testsupport::FaultyTableStore::Repeat::kFromThenOn);
  alice.key(VK_TAB);
  const auto& shown = alice.dialogs().shown;
  const auto told = std::count_if(shown.begin(), shown.end(), [](const std::string& d) {
    return d.find(testsupport::FaultyTableStore::kInjected) != std::string::npos;
  });
  EXPECT_EQ(told, 1) << (shown.empty() ? "no dialog" : shown.back());
  EXPECT_EQ(alice.form().active().name(), "Amount") << "the key was still taken";
}

}  // namespace
