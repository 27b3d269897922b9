// The fault-injecting store fails exactly the planned call of a kind, without it reaching the
// real store, and the failure reaches the cursor's caller as an error entry.

#include "tests/support/faulty_table_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/invoice_tables.h"
#include "host/table.h"
#include "host/tcursor.h"
#include "tests/support/assert_ok.h"
#include "tests/support/shared_store.h"

namespace {

using host::TCursor;
using host::Value;
using testsupport::FaultyTableStore;
using testsupport::StoreOp;
using Repeat = FaultyTableStore::Repeat;

// One planned fault and the outcome of three attempts under it. An attempt must make its call of
// `op` once, otherwise the planned number and the expected outcomes drift apart.
struct FaultCase {
  const char* name;
  StoreOp op;
  // The number counts from the moment failNth is called. The fixture has already inserted a
  // record, yet with n = 2 attempt 1 succeeds and attempt 2 fails.
  int n;
  Repeat repeat;
  // One attempt of an operation that makes one call of `op`; `i` counts attempts from 1.
  std::function<bool(host::Session&, int i)> attempt;
  std::vector<bool> expected;  // outcome of attempts 1, 2, 3
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

Value key(int i) { return Value::text(data::formatKey(i)); }

class FaultyTableStoreTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  // The whole set-up runs before a fault is planned, so creating MASTER.DB and storing invoice 100
  // go through to the real store.
  FaultyTableStoreTest() {
    const std::string user = "alice";
    std::unique_ptr<host::TableStore> real = testsupport::check(
        host::openStore(host::StoreLocation::directory(dir_.path()), host::StoreOpen::kCreate),
        "open the store");
    auto faulty = std::make_unique<FaultyTableStore>(std::move(real));
    // The plain pointer is taken before the session takes over ownership, as the test still needs
    // it to plan faults and read call counts. It stays valid only as long as session_ does.
    faulty_ = faulty.get();
    session_ = std::make_unique<host::Session>(std::move(faulty), nullptr, user);
    testsupport::createTables(*session_, {data::masterSchema()});
    TCursor c(*session_);
    if (!c.open("MASTER.DB") || !c.edit() ||
        !testsupport::postNew(c, {{"InvoiceNumber", key(100)}, {"Name", Value::text("Stored")}}))
      throw std::runtime_error("set up MASTER.DB");
  }

  // Declared first and so destroyed last: the directory is still there when the session closes the
  // store inside it.
  testsupport::TempDir dir_;
  FaultyTableStore* faulty_ = nullptr;
  std::unique_ptr<host::Session> session_;
};

TEST_P(FaultyTableStoreTest, FailsThePlannedCallAndServesTheOthers) {
  const FaultCase& c = GetParam();
  faulty_->failNth(c.op, c.n, host::kStoreFault, c.repeat);
  for (int i = 1; i <= 3; ++i) {
    // Entries of an earlier attempt are dropped, so that what reveal() brings up below belongs to
    // this attempt.
    session_->errors().clear();
    const bool ok = c.attempt(*session_, i);
    EXPECT_EQ(ok, c.expected[static_cast<std::size_t>(i - 1)]) << "attempt " << i;
    if (!ok) {
      // A clean-up after the failure (a cancel) succeeded and hides the entry from the top.
      session_->errors().reveal();
      EXPECT_EQ(session_->errors().topCode(), host::kStoreFault);
      // The code alone could come from a real store fault; the injected text shows that the
      // planned one reached the caller.
      EXPECT_NE(session_->errors().topMessage().find(FaultyTableStore::kInjected),
                std::string::npos)
          << session_->errors().topMessage();
    }
  }
  // At least one call per attempt must have gone through the wrapper. The check is a lower bound,
  // so calls made by the set-up do not matter.
  EXPECT_GE(faulty_->calls(c.op), 3);
}

// Attempts post invoices 1 to 3, clear of the stored invoice 100, so no duplicate key can cause a
// failure of its own.
bool postInvoice(host::Session& s, int i) {
  TCursor c(s);
  if (!c.open("MASTER.DB") || !c.edit()) return false;
  const bool ok = testsupport::postNew(c, {{"InvoiceNumber", key(i)}});
  // The refused record is still pending in the cursor and is dropped before the cursor goes away.
  // The result is ignored because the outcome to report is that of the post.
  if (!ok) (void)c.cancelEdit();
  return ok;
}

// The text differs from attempt to attempt ("Renamed 1", "Renamed 2"), so an attempt does not
// write back what is already stored. The update may fail anywhere in the chain, and the chain's
// result carries it out.
bool renameStored(host::Session& s, int i) {
  TCursor c(s);
  return c.open("MASTER.DB") && c.qLocate(key(100)) && c.edit() &&
         c.setFieldValue("Name", Value::text("Renamed " + std::to_string(i))) && c.unlockRecord();
}

// The cursor is local, so each attempt opens the table and asks for the lock afresh.
bool lockStored(host::Session& s, int) {
  TCursor c(s);
  return c.open("MASTER.DB") && c.qLocate(key(100)) && c.edit() && c.lockRecord();
}

// The outcome arrives as a Status, so a failure is pushed here for the test to find. The names
// COPY1 to COPY3 keep one attempt from meeting the table of another.
bool createCopy(host::Session& s, int i) {
  const host::Status st = host::createTable(s, "COPY" + std::to_string(i), data::masterSchema());
  if (!st) s.errors().push(st);
  return st.isOk();
}

// The store's own check with other work beside it, as invoicectl check makes it.
bool checkAlongside(host::Session& s, int) {
  std::vector<std::string> problems;
  bool ranBeside = false;
  const host::Status st = s.sharedStore().checkIntegrityAlongside(problems,
                                                                  [&] {
                                                                    // The flag proves that the work given was really
                                                                    // run, and its ok status leaves the check itself as
                                                                    // the source of a failure.
                                                                    ranBeside = true;
                                                                    return host::Status::ok();
                                                                  },
                                                                  {});
  if (!st) s.errors().push(st);
  return st.isOk() && ranBeside && problems.empty();
}

// With kOnce only call n fails: n = 2 gives true, false, true. With kFromThenOn call n and those
// after it fail: n = 2 gives true, false, false.
INSTANTIATE_TEST_SUITE_P(
    Calls, FaultyTableStoreTest,
    ::testing::Values(
        FaultCase{
            "SecondInsert", StoreOp::kInsert, 2, Repeat::kOnce, postInvoice, {true, false, true}},
        FaultCase{
            "FirstUpdate", StoreOp::kUpdate, 1, Repeat::kOnce, renameStored, {false, true, true}},
        FaultCase{"LocksFromTheSecondOn",
                  StoreOp::kLockRecord,
                  2,
                  Repeat::kFromThenOn,
                  lockStored,
                  {true, false, false}},
        FaultCase{"ThirdCreateTable",
                  StoreOp::kCreateTable,
                  3,
                  Repeat::kOnce,
                  createCopy,
                  {true, true, false}},
        FaultCase{"FirstCheck",
                  StoreOp::kCheckIntegrity,
                  1,
                  Repeat::kOnce,
                  checkAlongside,
                  {false, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FaultyTableStoreEffectTest, AFailedInsertNeverReachesTheStore) {
  testsupport::TempDir dir;
  const std::string user = "alice";
  ASSERT_OK_AND_ASSIGN(
      std::unique_ptr<host::TableStore> real,
      host::openStore(host::StoreLocation::directory(dir.path()), host::StoreOpen::kCreate));
  auto faulty = std::make_unique<FaultyTableStore>(std::move(real));
  // The reference is bound before the pointer is moved into the session and names the same object
  // afterwards.
  FaultyTableStore& store = *faulty;
  host::Session session(std::move(faulty), nullptr, user);
  testsupport::createTables(session, {data::masterSchema()});
  store.failNth(StoreOp::kInsert, 1);
  EXPECT_FALSE(postInvoice(session, 1));
  // target() is the real store behind the wrapper, so the count shows what was truly stored and
  // not what the wrapper reports.
  ASSERT_OK_AND_ASSIGN(std::int64_t n, store.target().count(data::masterSchema(), {}));
  EXPECT_EQ(n, 0);
  // The same key is posted again: this succeeds only if the failed insert left nothing behind and
  // the fault is used up.
  EXPECT_TRUE(postInvoice(session, 1));
  ASSERT_OK_AND_ASSIGN(n, store.target().count(data::masterSchema(), {}));
  EXPECT_EQ(n, 1);
}

}  // namespace
