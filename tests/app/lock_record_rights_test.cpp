// Between clerks on the server, a lock record is its holder's: another clerk can neither
// write one in the holder's name nor change or delete one whose record lock a running form
// holds, and still takes over a stale one. The clerks are roles without the owner's rights.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/admin.h"
#include "data/invoice_tables.h"
#include "host/session.h"
#include "host/store_factory.h"
#include "tests/support/assert_ok.h"
#include "tests/support/shared_store.h"

namespace app {
namespace {

using host::Value;

constexpr const char* kHolder = "clerk1";
constexpr const char* kOther = "clerk2";
const std::string kInvoice = "000000000001";

class LockRecordRightsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(installTables(store_.location(), 1)); }

  std::unique_ptr<host::TableStore> connect(const std::string& role) const {
    return testsupport::check(
        host::openStore(store_.location().asRole(role), host::StoreOpen::kExisting),
        "connect as " + role);
  }

  // A lock record of `invoice` in `holder`'s name, posted by `by` with its record lock taken
  // inside the insert's transaction, as the form posts one.
  host::StatusOr<host::RowId> post(host::TableStore& by, const std::string& invoice,
                                   const std::string& holder) const {
    return by.insert(schema_, {Value::text(invoice), Value::text(holder), Value::blank()},
                     [&](host::RowId newId) { return by.lockRecord(schema_.name, newId); });
  }

  // Who the lock record of kInvoice names, read as the owner; nullopt when there is none.
  std::optional<std::string> holderOnRecord() const {
    const std::unique_ptr<host::TableStore> owner = testsupport::check(
        host::openStore(store_.location(), host::StoreOpen::kExisting), "connect");
    std::vector<host::StoredRow> rows;
    testsupport::check(owner->read(schema_, {}, host::Seek::kFirst, nullptr, 10, rows), "read");
    for (const host::StoredRow& row : rows)
      if (row.values[0].toString() == kInvoice) return row.values[1].toString();
    return std::nullopt;
  }

  testsupport::SharedStore store_{testsupport::StoreKind::kServer};
  const host::TableSchema schema_ = data::entityLockSchema();
};

TEST_F(LockRecordRightsTest, ALockRecordIsPostedOnlyInThePostersOwnName) {
  std::unique_ptr<host::TableStore> other = connect(kOther);
  EXPECT_FALSE(post(*other, kInvoice, kHolder)) << "a lock record forged in another's name";
  EXPECT_EQ(holderOnRecord(), std::nullopt);
  ASSERT_TRUE(post(*other, kInvoice, kOther));
  EXPECT_EQ(holderOnRecord(), std::optional<std::string>(kOther));
}

enum class Holder { kRunning, kGone };
enum class Attempt { kTakeOver, kDelete, kTakeLockThenDelete };

struct Case {
  const char* name;
  Holder holder;
  Attempt attempt;
  std::optional<std::string> recordAfter;  // nullopt: deleted
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AnotherClerksLockRecord : public LockRecordRightsTest,
                                public ::testing::WithParamInterface<Case> {};

TEST_P(AnotherClerksLockRecord, ChangesOnlyWhenNoRunningFormHoldsIt) {
  const Case& c = GetParam();
  std::unique_ptr<host::TableStore> holder = connect(kHolder);
  std::unique_ptr<host::TableStore> other = connect(kOther);
  ASSERT_OK_AND_ASSIGN(const host::RowId id, post(*holder, kInvoice, kHolder));
  // Its program gone: the record lock is free and the record stays behind.
  if (c.holder == Holder::kGone) holder->unlockRecord(schema_.name, id);

  host::Status s = host::Status::ok();
  switch (c.attempt) {
    case Attempt::kTakeOver:
      // As the form takes a stale lock over: the record lock first, then the record.
      s = other->lockRecord(schema_.name, id);
      if (s)
        s = other->update(schema_, id,
                          {Value::text(kInvoice), Value::text(kOther), Value::blank()});
      break;
    case Attempt::kDelete:
      // Without asking for the record lock: only the server's rule stands in the way.
      s = other->remove(schema_, id);
      break;
    case Attempt::kTakeLockThenDelete:
      s = other->lockRecord(schema_.name, id);
      if (s) s = other->remove(schema_, id);
      break;
  }
  const bool allowed = c.holder == Holder::kGone;
  EXPECT_EQ(s.isOk(), allowed) << s.message();
  EXPECT_EQ(holderOnRecord(), c.recordAfter);
  if (c.holder == Holder::kRunning) {
    // Nor by writing past the record lock: an update without it is refused too.
    EXPECT_FALSE(
        other->update(schema_, id, {Value::text(kInvoice), Value::text(kOther), Value::blank()}));
    EXPECT_EQ(holderOnRecord(), std::optional<std::string>(kHolder));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnotherClerksLockRecord,
    ::testing::Values(Case{"HeldTakeOver", Holder::kRunning, Attempt::kTakeOver, kHolder},
                      Case{"HeldDelete", Holder::kRunning, Attempt::kDelete, kHolder},
                      Case{"StaleTakeOver", Holder::kGone, Attempt::kTakeOver, kOther},
                      Case{"StaleDelete", Holder::kGone, Attempt::kDelete, std::nullopt},
                      Case{"StaleLockedThenDeleted", Holder::kGone, Attempt::kTakeLockThenDelete,
                           std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// invoicectl locks --remove-stale run by a clerk, and by the owner: the stale record goes,
// the held one stays.
TEST_F(LockRecordRightsTest, RemovingStaleLocksWorksForAClerkAndForTheOwner) {
  for (const std::string& remover : {std::string(kOther), std::string()}) {
    SCOPED_TRACE(remover.empty() ? "the owner" : remover);
    std::unique_ptr<host::TableStore> holder = connect(kHolder);
    ASSERT_OK_AND_ASSIGN(const host::RowId held, post(*holder, "000000000002", kHolder));
    ASSERT_OK_AND_ASSIGN(const host::RowId stale, post(*holder, kInvoice, kHolder));
    holder->unlockRecord(schema_.name, stale);

    const host::StoreLocation where =
        remover.empty() ? store_.location() : store_.location().asRole(remover);
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> session,
                         host::Session::open(where, "", "invoicectl"));
    ASSERT_OK_AND_ASSIGN(const app::StaleLockRemoval removal, removeStaleLocks(*session, {}));
    ASSERT_EQ(removal.removed.size(), 1u);
    EXPECT_EQ(removal.removed[0].invoice, kInvoice);
    EXPECT_EQ(holderOnRecord(), std::nullopt);
    ASSERT_OK_AND_ASSIGN(const std::vector<EntityLockInfo> left, listEntityLocks(*session));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].held);
    holder->unlockRecord(schema_.name, held);
    ASSERT_TRUE(holder->remove(schema_, held));
  }
}

}  // namespace
}  // namespace app
