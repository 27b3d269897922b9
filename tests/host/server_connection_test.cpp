// A session whose server connection is ended (pg_terminate_backend, as when the server
// restarts): its next operation fails with one clear entry saying the connection was lost,
// nothing is written through it afterwards, and its record locks are free for other users.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "data/invoice_tables.h"
#include "host/tcursor.h"
#include "tests/support/shared_store.h"
#include "tests/support/value_printer.h"

namespace {

using host::TCursor;
using host::Value;

Value key(int i) { return Value::text(data::formatKey(i)); }

struct AfterLoss {
  const char* name;
  // Something alice does with her cursor on invoice 1 (locked, Name changed, not posted).
  std::function<bool(host::Session&, TCursor&)> act;
  friend void PrintTo(const AfterLoss& c, std::ostream* os) { *os << c.name; }
};

class LostConnectionTest : public ::testing::TestWithParam<AfterLoss> {
 protected:
  LostConnectionTest()
      : store_(testsupport::StoreKind::kServer),
        alice_(store_.openSession("alice")),
        bob_(store_.openSession("bob")) {
    testsupport::createTables(*alice_, {data::masterSchema()});
    TCursor c(*alice_);
    if (!c.open("MASTER.DB") || !c.edit() ||
        !testsupport::postNew(c, {{"InvoiceNumber", key(1)}, {"Name", Value::text("Before")}}) ||
        !testsupport::postNew(c, {{"InvoiceNumber", key(2)}, {"Name", Value::text("Other")}}))
      throw std::runtime_error(alice_->errors().topMessage());
  }

  // Ends every server connection of `role` in the test's database, and waits until they end.
  void terminate(const std::string& role) {
    store_.server()->execAsAdmin(
        "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE usename = '" + role +
        "' AND datname = current_database()");
  }

  std::string storedName(int i) {
    TCursor c(*bob_);
    EXPECT_TRUE(c.open("MASTER.DB") && c.qLocate(key(i))) << bob_->errors().topMessage();
    return c.fieldValue("Name").toString();
  }

  testsupport::SharedStore store_;
  std::unique_ptr<host::Session> alice_;
  std::unique_ptr<host::Session> bob_;
};

TEST_P(LostConnectionTest, TheNextOperationSaysSoOnceAndNothingIsWritten) {
  TCursor mine(*alice_);
  ASSERT_TRUE(mine.open("MASTER.DB") && mine.qLocate(key(1)) && mine.edit());
  ASSERT_TRUE(mine.setFieldValue("Name", Value::text("Changed")));
  ASSERT_TRUE(mine.recordStatus("Locked"));

  terminate("alice");
  alice_->errors().clear();
  EXPECT_FALSE(GetParam().act(*alice_, mine));
  ASSERT_EQ(alice_->errors().entries().size(), 1u);
  EXPECT_EQ(alice_->errors().topCode(), host::kConnectionLost);
  EXPECT_NE(alice_->errors().topMessage().find("connection to the database server was lost"),
            std::string::npos)
      << alice_->errors().topMessage();

  // The connection stays lost: a later write fails the same way and reaches nothing.
  alice_->errors().clear();
  EXPECT_FALSE(mine.postRecord());
  EXPECT_EQ(alice_->errors().topCode(), host::kConnectionLost);
  EXPECT_EQ(storedName(1), "Before");
  EXPECT_EQ(storedName(2), "Other");

  // The lock died with the connection.
  TCursor bobs(*bob_);
  ASSERT_TRUE(bobs.open("MASTER.DB") && bobs.qLocate(key(1)) && bobs.edit());
  EXPECT_TRUE(bobs.lockRecord()) << bob_->errors().topMessage();
}

// Asked before any operation has met the loss, the session finds it by asking the server; a
// lost connection stays lost, and the session of another user is not touched by it.
TEST(ConnectionCheckTest, TheSessionSaysWhenItsConnectionIsLost) {
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  auto alice = store.openSession("alice");
  auto bob = store.openSession("bob");
  EXPECT_TRUE(alice->checkConnection());

  store.server()->execAsAdmin(
      "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE usename = 'alice' "
      "AND datname = current_database()");
  for (int ask = 0; ask < 2; ++ask) {
    SCOPED_TRACE(ask);
    const host::Status lost = alice->checkConnection();
    EXPECT_EQ(lost.code(), host::kConnectionLost);
    EXPECT_NE(lost.message().find("connection to the database server was lost"), std::string::npos)
        << lost.message();
  }
  EXPECT_TRUE(bob->checkConnection());
}

// The server's own words as it ends the connection reach the clerk as the form's message, not
// printed raw on the terminal the program was started from.
TEST(ConnectionCheckTest, TheServersNoticeOfTheEndIsNotPrinted) {
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  auto alice = store.openSession("alice");
  store.server()->execAsAdmin(
      "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE usename = 'alice' "
      "AND datname = current_database()");
  // The form's look for other clerks' changes reads what has come on the connection (the
  // termination waited for the server process to end, so its farewell is there), and meets
  // the server's words first.
  testing::internal::CaptureStderr();
  (void)alice->sharedStore().changeStamp();
  const host::Status lost = alice->checkConnection();
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lost.code(), host::kConnectionLost);
  EXPECT_EQ(printed, "");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, LostConnectionTest,
    ::testing::Values(
        AfterLoss{"Post", [](host::Session&, TCursor& c) { return c.postRecord(); }},
        AfterLoss{"Unlock", [](host::Session&, TCursor& c) { return c.unlockRecord(); }},
        AfterLoss{"MoveOn", [](host::Session&, TCursor& c) { return c.nextRecord(); }},
        AfterLoss{"LockAnother",
                  [](host::Session& s, TCursor&) {
                    TCursor other(s);
                    return other.open("MASTER.DB") && other.qLocate(key(2)) && other.edit() &&
                           other.lockRecord();
                  }},
        AfterLoss{"Count",
                  [](host::Session& s, TCursor&) {
                    TCursor other(s);
                    return other.open("MASTER.DB") && other.nRecords() == 2;
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
