// sleep() lets pending work finish: the queued actions run, and the data objects show what the
// form's own cursors wrote, as the logic expects after cursor work.

#include <gtest/gtest.h>

#include "host/tcursor.h"
#include "tests/support/invoice_form.h"

namespace {

TEST(SleepTest, BringsTheDataObjectsUpToDateWithTheCursorsWrites) {
  testsupport::TempDir dir;
  testsupport::installInvoiceTables(dir.path(), true);
  clerk::Clerk alice(dir.path(), dir.sub("private"), "alice");
  alice.key(host::form::VK_F9);
  host::TCursor master(alice.session()), detail(alice.session());
  ASSERT_TRUE(host::form::attach(master, alice.object("Master")) && master.edit());
  ASSERT_TRUE(master.setFieldValue("Name", host::Value::text("Written by a cursor")) &&
              master.unlockRecord());
  ASSERT_TRUE(host::form::attach(detail, alice.object("Detail")) && detail.edit());
  while (!detail.isEmpty()) ASSERT_TRUE(detail.deleteRecord());
  const std::int64_t before = alice.object("Master").nrecords();

  alice.form().sleep();
  EXPECT_EQ(alice.shown("Master.Name"), "Written by a cursor");
  EXPECT_EQ(alice.editor().detail()->storedRows().size(), 0u);
  EXPECT_EQ(alice.object("Master").nrecords(), before);
}

}  // namespace
