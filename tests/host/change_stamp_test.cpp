// The change stamp that tells display objects when to read again: it stays while nothing
// changes and moves when any connection changes a record, so another user's post is shown.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "data/invoice_tables.h"
#include "host/tcursor.h"
#include "tests/support/change_notice.h"
#include "tests/support/shared_store.h"
#include "tests/support/value_printer.h"

namespace {

using host::TCursor;
using host::Value;

Value key(int i) { return Value::text(data::formatKey(i)); }

// Two sessions on one store, with a MASTER.DB that alice creates and gives a single record, key 1.
// The tests compare what each session's own connection reports.
class ChangeStampTest : public testsupport::OnEachStore {
 protected:
  ChangeStampTest() : alice_(store_.openSession("alice")), bob_(store_.openSession("bob")) {
    testsupport::createTables(*alice_, {data::masterSchema()});
    TCursor c(*alice_);
    // A constructor can't use the ASSERT macros, which return from the function, so a failed setup
    // throws instead.
    if (!c.open("MASTER.DB") || !c.edit() ||
        !testsupport::postNew(c, {{"InvoiceNumber", key(1)}, {"Name", Value::text("First")}}))
      throw std::runtime_error(alice_->errors().topMessage());
  }

  std::uint64_t stampOf(host::Session& s) {
    const host::StatusOr<std::uint64_t> stamp = s.sharedStore().changeStamp();
    // A failed read is recorded as a test failure and gives 0, so the caller can go on without
    // dereferencing an empty result.
    EXPECT_TRUE(stamp) << stamp.status().message();
    return stamp ? *stamp : 0;
  }

  // The stamp once another connection's change has been told (see change_notice.h).
  std::uint64_t stampAfter(host::Session& s, std::uint64_t before) {
    const host::StatusOr<std::uint64_t> stamp = testsupport::stampOnceTold(s.sharedStore(), before);
    EXPECT_TRUE(stamp) << stamp.status().message();
    return stamp ? *stamp : 0;
  }

  // Declared before the sessions because they are opened from it in the initializer list; it is
  // also destroyed after them.
  testsupport::SharedStore store_{GetParam()};
  std::unique_ptr<host::Session> alice_;
  std::unique_ptr<host::Session> bob_;
};

TEST_P(ChangeStampTest, StaysWhileNothingChanges) {
  const std::uint64_t before = stampOf(*alice_);
  TCursor reader(*bob_);
  // Bob only reads: opening the table and counting its records must not move alice's stamp. The
  // second comparison shows that asking for the stamp doesn't move it either.
  ASSERT_TRUE(reader.open("MASTER.DB"));
  EXPECT_EQ(reader.nRecords(), 1);
  EXPECT_EQ(stampOf(*alice_), before);
  EXPECT_EQ(stampOf(*alice_), before);
}

TEST_P(ChangeStampTest, MovesForEveryKindOfChangeByEitherConnection) {
  struct Change {
    const char* what;
    host::Session* by;
    std::function<bool(TCursor&)> apply;
  };
  // The order matters, as each change works on what the earlier ones left: key 2, posted first, is
  // the record deleted last.
  const Change changes[] = {
      {"bob posts a new record", bob_.get(),
       [](TCursor& c) {
         return testsupport::postNew(c, {{"InvoiceNumber", key(2)}});
       }},
      {"bob changes a record", bob_.get(),
       [](TCursor& c) {
         return c.qLocate(key(1)) && c.setFieldValue("Name", Value::text("Bob's")) &&
                c.unlockRecord();
       }},
      {"alice changes a record", alice_.get(),
       [](TCursor& c) {
         return c.qLocate(key(1)) && c.setFieldValue("Name", Value::text("Alice's")) &&
                c.unlockRecord();
       }},
      {"bob deletes a record", bob_.get(),
       [](TCursor& c) { return c.qLocate(key(2)) && c.deleteRecord(); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // Taken anew for each change and before the cursor opens. Each stamp is compared only with an
    // earlier one of the same connection, never with the other's.
    const std::uint64_t alices = stampOf(*alice_), bobs = stampOf(*bob_);
    TCursor c(*change.by);
    ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
    ASSERT_TRUE(change.apply(c)) << change.by->errors().topMessage();
    // Both connections are checked each time, so the one that made the change must see its own
    // stamp move as well.
    EXPECT_NE(stampAfter(*alice_, alices), alices);
    EXPECT_NE(stampAfter(*bob_, bobs), bobs);
  }
}

INVOICEFORM_ON_EACH_STORE(ChangeStampTest);

}  // namespace
