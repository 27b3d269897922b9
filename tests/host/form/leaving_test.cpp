// Leaving the master record, by a move the user or the logic makes, leaves the line item being
// entered with it: the line is posted, or the move is refused; it never vanishes unseen.

#include <gtest/gtest.h>

#include "host/form/host_constants.h"
#include "tests/support/invoice_form.h"

namespace {

using namespace host::form;

TEST(LeavingTest, AMoveOfTheMasterPostsTheLineBeingEnteredOrIsRefused) {
  testsupport::TempDir dir;
  testsupport::installInvoiceTables(dir.path(), true);
  clerk::Clerk alice(dir.path(), dir.sub("private"), "alice");
  alice.key(VK_F9);
  alice.key(VK_F4);
  for (int i = 0; i < 3; ++i) alice.key(VK_DOWN);
  alice.type("2");
  // Without the logic nobody gives the line its key, so its post is refused: so is the move.
  EXPECT_FALSE(alice.object("InvoiceNumber").action(DataNextRecord));
  EXPECT_EQ(alice.shown("Master.InvoiceNumber"), "000000000001");
  EXPECT_EQ(alice.shown("Detail.Quantity"), "2.00");
  EXPECT_TRUE(alice.editor().detail()->inserting());

  // With its key the line is posted and the move goes on.
  ASSERT_TRUE(alice.form().dmPut("DETAIL.DB", "itemNumber", host::Value::text("000000000099")));
  EXPECT_TRUE(alice.object("InvoiceNumber").action(DataNextRecord));
  EXPECT_EQ(alice.shown("Master.InvoiceNumber"), "000000000005");
  ASSERT_TRUE(alice.object("InvoiceNumber").action(DataPriorRecord));
  EXPECT_EQ(alice.editor().detail()->storedRows().size(), 4u);
}

}  // namespace
