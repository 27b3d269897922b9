// The host's own cursor: its failures come back as a Status that names the table and record
// they concern, word for word as the logic's cursor pushes them, and the error stack is left
// alone.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/invoice_tables.h"
#include "host/cursor.h"
#include "host/tcursor.h"
#include "tests/support/shared_store.h"
#include "tests/support/value_printer.h"

namespace {

using host::Cursor;
using host::Value;

// Each test starts with a fresh store of the kind GetParam() names, two users' sessions on it, and
// one posted record with key 000000000001 and the name Acme.
class HostCursorTest : public testsupport::OnEachStore {
 protected:
  HostCursorTest() : alice_(store_.openSession("alice")), bob_(store_.openSession("bob")) {
    testsupport::createTables(*alice_, data::sharedSchemas());
    // This cursor is local to the constructor. Destroying a cursor ends its hold on a record, so
    // the record is free when a test begins.
    host::TCursor c(*alice_);
    EXPECT_TRUE(c.open("MASTER.DB") && c.edit());
    EXPECT_TRUE(testsupport::postNew(
        c, {{"InvoiceNumber", Value::text("000000000001")}, {"Name", Value::text("Acme")}}));
    // The tests expect an empty stack or an exact entry count, so nothing from the setup may
    // remain.
    alice_->errors().clear();
  }

  // Declared before the sessions because their initializers call it; it is also destroyed after
  // them.
  testsupport::SharedStore store_{GetParam()};
  std::unique_ptr<host::Session> alice_, bob_;
};

TEST_P(HostCursorTest, ALockAnotherUserHoldsNamesTheTableAndTheRecord) {
  Cursor alices(*alice_), bobs(*bob_);
  ASSERT_TRUE(alices.open("MASTER.DB").isOk() && alices.edit().isOk());
  ASSERT_TRUE(alices.lockRecord().isOk());
  ASSERT_TRUE(bobs.open("MASTER.DB").isOk() && bobs.edit().isOk());

  // Opening and edit mode succeeded for bob despite alice's lock; the first refusal comes when he
  // asks for the record itself.
  const host::Status refused = bobs.lockRecord();
  EXPECT_EQ(refused.code(), host::kRecordLocked);
  EXPECT_EQ(refused.message(), "MASTER.DB record 000000000001 is locked by another user");
  EXPECT_EQ(refused.table(), "MASTER.DB");
  EXPECT_EQ(refused.record(), "000000000001");
  // A change is refused the same way: its lock is taken first.
  const host::Status changed = bobs.setFieldValue("Name", Value::text("Bob's"));
  EXPECT_EQ(changed.message(), refused.message());
  EXPECT_EQ(changed.record(), "000000000001");
  EXPECT_TRUE(bob_->errors().empty());
  EXPECT_TRUE(alice_->errors().empty());
}

// One cursor meets four refusals in turn. The failed open leaves it usable, since the next open on
// it succeeds.
TEST_P(HostCursorTest, RefusalsNameTheirTableAndLeaveTheErrorStackAlone) {
  Cursor c(*bob_);
  const host::Status missing = c.open("NOSUCH.DB");
  EXPECT_EQ(missing.code(), host::kNoSuchTable);
  EXPECT_EQ(missing.table(), "NOSUCH.DB");
  ASSERT_TRUE(c.open("MASTER.DB").isOk());
  const host::StatusOr<Value> unknown = c.fieldValue("NoSuchField");
  EXPECT_EQ(unknown.status().code(), host::kUnknownField);
  EXPECT_EQ(unknown.status().message(), "Table MASTER.DB has no field NoSuchField");
  EXPECT_EQ(unknown.status().table(), "MASTER.DB");
  // edit() was never called on this cursor, so the change is refused for its mode, although nobody
  // holds the record.
  const host::Status browsing = c.setFieldValue("Name", Value::text("x"));
  EXPECT_EQ(browsing.code(), host::kNotInEditMode);
  EXPECT_EQ(browsing.table(), "MASTER.DB");
  // Only key 1 was posted. The status still carries the key that was sought, though no such record
  // exists.
  const host::Status absent = c.qLocate(Value::text("000000000007"));
  EXPECT_EQ(absent.message(), "Table MASTER.DB has no record with key 000000000007");
  EXPECT_EQ(absent.record(), "000000000007");
  EXPECT_TRUE(bob_->errors().empty());
}

TEST_P(HostCursorTest, TheLogicsCursorPushesTheSameWordsAndAnswersFalse) {
  Cursor alices(*alice_);
  ASSERT_TRUE(alices.open("MASTER.DB").isOk() && alices.edit().isOk());
  ASSERT_TRUE(alices.lockRecord().isOk());
  host::TCursor bobs(*bob_);
  ASSERT_TRUE(bobs.open("MASTER.DB") && bobs.edit());
  EXPECT_FALSE(bobs.lockRecord());
  // Refused again by the same routine: one entry, not one per attempt.
  EXPECT_FALSE(bobs.lockRecord());
  ASSERT_EQ(bob_->errors().entries().size(), 1u);
  EXPECT_EQ(bob_->errors().topCode(), host::kRecordLocked);
  EXPECT_EQ(bob_->errors().topMessage(), "MASTER.DB record 000000000001 is locked by another user");
  // Bob can read the record while alice holds it: the lock stops changes, not reads.
  const host::Value name = bobs.fieldValue("Name");
  EXPECT_EQ(name, Value::text("Acme"));
  EXPECT_EQ(bob_->errors().topCode(), host::kOk);  // a success hides the older entry
}

// A TEST_P suite runs nothing until it is instantiated with parameters, here the store kinds.
INVOICEFORM_ON_EACH_STORE(HostCursorTest);

}  // namespace
