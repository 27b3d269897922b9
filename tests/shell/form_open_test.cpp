// The form opens only when both of its form-level tables open; otherwise the host's own
// message is shown and the form does not open.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/session.h"
#include "host/table.h"
#include "tests/support/assert_ok.h"
#include "tests/support/invoice_form.h"

namespace {

using clerk::Clerk;
using clerk::Logic;

// The parameter is the name of the table that is taken away before the form opens.
class FormOpenTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FormOpenTest, RefusesToOpenWithTheHostsMessageWhenATableIsMissing) {
  testsupport::TempDir dir;
  testsupport::installInvoiceTables(dir.path(), false);
  {
    // The block ends the admin session and its table before any clerk starts, so neither can still
    // be holding something when the form opens.
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> admin,
                         host::Session::openEmbedded(dir.path(), "", "admin"));
    host::Table table(*admin);
    ASSERT_TRUE(table.attach(GetParam()) && table.deleteTable());
  }
  // Built outside the try: if a session without the logic could not open here either, the
  // exception would fail the test instead of passing for the form's refusal.
  clerk::Clerk probe(dir.path(), dir.sub("private"), "probe", clerk::ClerkSetup::sessionOnly());
  std::unique_ptr<Clerk> alice;
  try {
    alice = std::make_unique<Clerk>(dir.path(), dir.sub("private"), "alice",
                                    clerk::ClerkSetup::withLogic());
    FAIL() << "the form opened without " << GetParam();
  } catch (const std::runtime_error& e) {
    // The exact text tells the refusal from another runtime_error thrown while the clerk is built.
    EXPECT_STREQ(e.what(), "The form refused to open");
  }
}

// Each run removes one table and leaves the other in place, so either absence alone must be
// enough.
INSTANTIATE_TEST_SUITE_P(Tables, FormOpenTest, ::testing::Values("Sequence", "Entitylk"));

TEST(FormOpenTest, OpensInBrowseModeWithBothTables) {
  testsupport::TempDir dir;
  testsupport::installInvoiceTables(dir.path(), true);
  Clerk alice(dir.path(), dir.sub("private"), "alice", clerk::ClerkSetup::withLogic());
  EXPECT_FALSE(alice.form().isEdit());
  EXPECT_TRUE(alice.dialogs().shown.empty());
}

}  // namespace
