// A key draw on the server store whose connection was lost (the server restarted): the draw
// ends at once with the cause, without retrying and without asking whether to go on.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/surrogate_key.h"
#include "tests/shell/invoice_logic.h"
#include "tests/support/invoice_form.h"
#include "tests/support/shared_store.h"

namespace {

using clerk::Clerk;

TEST(ServerKeyDrawTest, ALostConnectionEndsTheDrawAtOnceWithItsCause) {
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  testsupport::installInvoiceTables(store.location(), false);
  Clerk alice(store.location().asRole("alice"), store.privateRoot(), "alice",
              clerk::ClerkSetup::withLogic());
  alice.key(host::form::VK_F9);
  ASSERT_TRUE(alice.form().isEdit());
  store.server()->execAsAdmin(
      "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE usename = 'alice' "
      "AND datname = current_database()");

  alice.dialogs().answers() = {"Yes", "No"};
  std::string message;
  EXPECT_FALSE(alice.form().tryCall(
      [&] { (void)shell::getSurrogateKey(testsupport::invoiceOf(alice.form())); },
      [&] { message = alice.form().errorMessage(); }));
  EXPECT_NE(message.find("connection to the database server was lost"), std::string::npos)
      << message;
  EXPECT_TRUE(alice.dialogs().shown.empty());
  EXPECT_EQ(alice.env().slept(), 0);
}

}  // namespace
