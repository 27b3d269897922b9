// Record locks between sessions: real locks in the store's lock files, held per session (two
// cursors of one session share a lock), released however the holder lets go, including when
// the holder's process is killed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

#include "data/invoice_tables.h"
#include "host/tcursor.h"
#include "host/transaction.h"
#include "tests/support/assert_ok.h"
#include "tests/support/shared_store.h"
#include "tests/support/value_printer.h"

extern char** environ;

namespace {

using host::TCursor;
using host::Value;

Value key(int i) { return Value::text(data::formatKey(i)); }

// Two users' sessions on one store holding two invoices.
class RecordLockFixture : public ::testing::Test {
 protected:
  explicit RecordLockFixture(testsupport::StoreKind kind)
      : store_(kind), alice_(store_.openSession("alice")), bob_(store_.openSession("bob")) {
    testsupport::createTables(*alice_, {data::masterSchema()});
    TCursor c(*alice_);
    if (!c.open("MASTER.DB") || !c.edit()) throw std::runtime_error("open MASTER.DB");
    for (int i = 1; i <= 2; ++i) {
      if (!testsupport::postNew(c, {{"InvoiceNumber", key(i)}, {"Name", Value::text("Before")}})) {
        throw std::runtime_error(alice_->errors().topMessage());
      }
    }
  }

  // A cursor of `session` on the invoice with key `i`.
  static std::unique_ptr<TCursor> cursorOn(host::Session& session, int i) {
    auto c = std::make_unique<TCursor>(session);
    EXPECT_TRUE(c->open("MASTER.DB") && c->qLocate(key(i)) && c->edit());
    return c;
  }

  // Whether `session` could take the lock on record `id` now (it gives the lock straight back).
  static bool lockIsFreeFor(host::Session& session, host::RowId id) {
    const host::StatusOr<host::TableRef> ref = session.resolve("MASTER.DB");
    EXPECT_TRUE(ref.isOk());
    const host::StatusOr<std::uint64_t> taken = session.acquireRecordLock(*ref, id);
    if (!taken) {
      EXPECT_EQ(taken.status().code(), host::kRecordLocked) << taken.status().message();
      return false;
    }
    session.releaseRecordLock(*ref, id);
    return true;
  }

  testsupport::SharedStore store_;
  std::unique_ptr<host::Session> alice_;
  std::unique_ptr<host::Session> bob_;
};

class RecordLockTest : public RecordLockFixture,
                       public ::testing::WithParamInterface<testsupport::StoreKind> {
 protected:
  RecordLockTest() : RecordLockFixture(GetParam()) {}
};

TEST_P(RecordLockTest, ASecondSessionCannotLockChangeOrDeleteAHeldRecord) {
  auto held = cursorOn(*alice_, 1);
  ASSERT_TRUE(held->lockRecord());
  EXPECT_TRUE(held->recordStatus("Locked"));

  auto other = cursorOn(*bob_, 1);
  EXPECT_FALSE(other->lockRecord());
  EXPECT_EQ(bob_->errors().topCode(), host::kRecordLocked);
  EXPECT_NE(bob_->errors().topMessage().find("MASTER.DB"), std::string::npos)
      << bob_->errors().topMessage();
  EXPECT_FALSE(other->recordStatus("Locked"));
  EXPECT_FALSE(other->setFieldValue("Name", Value::text("Bob's")));
  EXPECT_EQ(bob_->errors().topCode(), host::kRecordLocked);
  EXPECT_FALSE(other->deleteRecord());
  EXPECT_EQ(bob_->errors().topCode(), host::kRecordLocked);
  {
    // Inside a transaction, where a delete asks for the lock's holder without locking.
    host::Transaction txn(*bob_, host::Transaction::Tables::kShared);
    ASSERT_TRUE(txn.begin());
    EXPECT_FALSE(other->deleteRecord());
    EXPECT_EQ(bob_->errors().topCode(), host::kRecordLocked);
  }
  EXPECT_EQ(other->nRecords(), 2);
  EXPECT_EQ(other->fieldValue("Name"), Value::text("Before"));

  // The other invoice is not affected.
  auto second = cursorOn(*bob_, 2);
  EXPECT_TRUE(second->lockRecord());
}

// A refusal names who holds the record as a field of its own, read without parsing the text,
// at each layer that tells it: the store's lock, the session's and the cursor's. The server
// knows the session behind a lock and its user; the embedded store's locks carry no owner, so
// it names nobody.
TEST_P(RecordLockTest, ARefusedLockNamesItsHolderWhereTheStoreCanTell) {
  auto held = cursorOn(*alice_, 1);
  ASSERT_TRUE(held->lockRecord());
  const host::RowId id = *held->recordId();
  const std::string expected = GetParam() == testsupport::StoreKind::kServer ? "alice" : "";
  ASSERT_OK_AND_ASSIGN(const host::TableRef ref, bob_->resolve("MASTER.DB"));

  const host::Status byStore = ref.store->lockRecord(ref.name, id);
  EXPECT_EQ(byStore.code(), host::kRecordLocked);
  EXPECT_EQ(byStore.holder(), expected) << byStore.message();
  const host::StatusOr<std::uint64_t> bySession = bob_->acquireRecordLock(ref, id);
  EXPECT_EQ(bySession.status().code(), host::kRecordLocked);
  EXPECT_EQ(bySession.status().holder(), expected) << bySession.status().message();
  auto other = cursorOn(*bob_, 1);
  const host::Status byCursor = other->cursor().lockRecord();
  EXPECT_EQ(byCursor.code(), host::kRecordLocked);
  EXPECT_EQ(byCursor.holder(), expected) << byCursor.message();
  EXPECT_EQ(byCursor.record(), data::formatKey(1));
  EXPECT_EQ(byCursor.table(), "MASTER.DB");

  // Once the holder has let go, the lock is bob's, naming nobody.
  ASSERT_TRUE(held->unlockRecord());
  EXPECT_TRUE(other->cursor().lockRecord());
}

TEST_P(RecordLockTest, TakingTheLockRereadsTheRecordAsTheHolderLeftIt) {
  auto bobs = cursorOn(*bob_, 1);
  auto alices = cursorOn(*alice_, 1);
  ASSERT_TRUE(alices->setFieldValue("Name", Value::text("Alice's")));
  ASSERT_TRUE(alices->unlockRecord());
  EXPECT_EQ(bobs->fieldValue("Name"), Value::text("Before"));
  ASSERT_TRUE(bobs->lockRecord());
  EXPECT_EQ(bobs->fieldValue("Name"), Value::text("Alice's"));
}

struct ReleaseCase {
  const char* name;
  std::function<bool(std::unique_ptr<TCursor>&)> release;
  friend void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }
};

class LockReleaseTest
    : public RecordLockFixture,
      public ::testing::WithParamInterface<std::tuple<testsupport::StoreKind, ReleaseCase>> {
 protected:
  LockReleaseTest() : RecordLockFixture(std::get<0>(GetParam())) {}
};

TEST_P(LockReleaseTest, FreesTheRecordForAnotherSession) {
  auto held = cursorOn(*alice_, 1);
  ASSERT_TRUE(held->setFieldValue("Name", Value::text("Changed")));
  ASSERT_TRUE(held->recordStatus("Locked"));
  const host::RowId id = *held->recordId();
  ASSERT_FALSE(lockIsFreeFor(*bob_, id));

  ASSERT_TRUE(std::get<1>(GetParam()).release(held)) << alice_->errors().topMessage();
  EXPECT_TRUE(lockIsFreeFor(*bob_, id));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LockReleaseTest,
    ::testing::Combine(
        ::testing::ValuesIn(testsupport::storeKinds()),
        ::testing::
            Values(ReleaseCase{"unlockRecord", [](auto& c) { return c->unlockRecord(); }},
                   ReleaseCase{"endEdit", [](auto& c) { return c->endEdit(); }},
                   ReleaseCase{"cancelEdit", [](auto& c) { return c->cancelEdit(); }},
                   ReleaseCase{"nextRecord", [](auto& c) { return c->nextRecord(); }},
                   ReleaseCase{"close", [](auto& c) { return c->close(); }},
                   ReleaseCase{"deleteRecord", [](auto& c) { return c->deleteRecord(); }},
                   ReleaseCase{
                       "destroyCursor",
                       [](auto& c) {
                         c.reset();
                         return true;
                       }})),
    [](const auto& info) {
      return std::string(std::get<1>(info.param).name) +
             testsupport::StoreKindName{}({std::get<0>(info.param), 0});
    });

// Cursors of one session share a lock: one closing keeps the others' hold; an explicit unlock
// through any of them ends every hold of the session, so that no display object or other cursor
// keeps a record locked after the logic released it.
TEST_P(RecordLockTest, CursorsOfOneSessionShareALockThatAnExplicitUnlockEndsForAll) {
  auto first = cursorOn(*alice_, 1);
  auto second = cursorOn(*alice_, 1);
  ASSERT_TRUE(first->lockRecord());
  ASSERT_TRUE(second->lockRecord());
  EXPECT_TRUE(first->recordStatus("Locked"));
  EXPECT_TRUE(second->recordStatus("Locked"));
  const host::RowId id = *first->recordId();

  first.reset();
  EXPECT_TRUE(second->recordStatus("Locked"));
  EXPECT_FALSE(lockIsFreeFor(*bob_, id));

  auto third = cursorOn(*alice_, 1);
  ASSERT_TRUE(third->lockRecord());
  ASSERT_TRUE(third->unlockRecord());
  EXPECT_FALSE(second->recordStatus("Locked"));
  EXPECT_TRUE(lockIsFreeFor(*bob_, id));

  // The ended hold is taken afresh by the next lock, and its release is not doubled.
  auto fourth = cursorOn(*alice_, 1);
  ASSERT_TRUE(fourth->lockRecord());
  second.reset();
  EXPECT_TRUE(fourth->recordStatus("Locked"));
  EXPECT_FALSE(lockIsFreeFor(*bob_, id));
}

TEST_P(RecordLockTest, ANewRecordIsLockedFromItsPostOn) {
  auto alices = std::make_unique<TCursor>(*alice_);
  ASSERT_TRUE(alices->open("MASTER.DB") && alices->edit() && alices->insertRecord());
  ASSERT_TRUE(alices->setFieldValue("InvoiceNumber", key(3)));
  ASSERT_TRUE(alices->postRecord());
  EXPECT_TRUE(alices->recordStatus("Locked"));

  TCursor bobs(*bob_);
  ASSERT_TRUE(bobs.open("MASTER.DB") && bobs.qLocate(key(3)) && bobs.edit());
  EXPECT_FALSE(bobs.lockRecord());
  EXPECT_EQ(bob_->errors().topCode(), host::kRecordLocked);

  ASSERT_TRUE(alices->unlockRecord());
  EXPECT_TRUE(bobs.lockRecord());
}

// Whether `session` reads record `id` of MASTER.DB as held, by the probe that takes nothing.
bool probeHeld(host::Session& session, host::RowId id) {
  const host::StatusOr<host::TableRef> ref = session.resolve("MASTER.DB");
  EXPECT_TRUE(ref.isOk());
  const host::StatusOr<bool> held = session.probeRecordLock(*ref, id);
  EXPECT_TRUE(held.isOk()) << held.status().message();
  return held.isOk() && *held;
}

TEST_P(RecordLockTest, AProbeSeesWhetherTheRecordIsHeldAndTakesNothing) {
  auto held = cursorOn(*alice_, 1);
  ASSERT_TRUE(held->lockRecord());
  const host::RowId id = *held->recordId();
  auto free = cursorOn(*alice_, 2);
  const host::RowId freeId = *free->recordId();

  EXPECT_TRUE(probeHeld(*bob_, id));
  EXPECT_FALSE(probeHeld(*bob_, freeId));
  // The probe of the free record left no lock behind: the holder takes it at once.
  ASSERT_TRUE(free->lockRecord()) << alice_->errors().topMessage();
  EXPECT_TRUE(probeHeld(*bob_, freeId));

  ASSERT_TRUE(held->unlockRecord());
  EXPECT_FALSE(probeHeld(*bob_, id));
  auto bobs = cursorOn(*bob_, 1);
  EXPECT_TRUE(bobs->lockRecord()) << bob_->errors().topMessage();
  EXPECT_TRUE(probeHeld(*alice_, id));
}

TEST_P(RecordLockTest, TheHoldersOwnProbeReadsItsLockAsHeld) {
  auto held = cursorOn(*alice_, 1);
  const host::RowId id = *held->recordId();
  EXPECT_FALSE(probeHeld(*alice_, id));
  ASSERT_TRUE(held->lockRecord());
  EXPECT_TRUE(probeHeld(*alice_, id));
  // The store alone says no other connection holds it.
  ASSERT_OK_AND_ASSIGN(const host::TableRef ref, alice_->resolve("MASTER.DB"));
  ASSERT_OK_AND_ASSIGN(const bool heldByOther, ref.store->probeRecordLock(ref.name, id));
  EXPECT_FALSE(heldByOther);
  ASSERT_TRUE(held->unlockRecord());
  EXPECT_FALSE(probeHeld(*alice_, id));
}

// A probe that took the lock for a moment would make some of these takes fail.
TEST_P(RecordLockTest, ProbingWithoutPauseNeverMakesATakeFail) {
  auto prober = cursorOn(*bob_, 1);
  const host::RowId id = *prober->recordId();
  std::atomic<bool> done{false};
  std::atomic<int> probes{0};
  std::thread probing([&] {
    const host::StatusOr<host::TableRef> ref = bob_->resolve("MASTER.DB");
    if (!ref) return;
    while (!done && bob_->probeRecordLock(*ref, id).isOk()) ++probes;
  });
  auto taker = cursorOn(*alice_, 1);
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    if (!taker->lockRecord()) {
      ++refused;
      alice_->errors().clear();
    } else if (!taker->unlockRecord()) {
      ++refused;
    }
  }
  done = true;
  probing.join();
  EXPECT_GT(probes.load(), 0);
  EXPECT_EQ(refused, 0);
}

// The holder is another process, killed without a chance to clean up.
class KilledHolderTest : public RecordLockTest {
 protected:
  ~KilledHolderTest() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // Starts the holder on invoice `i` and waits for its first line.
  std::string startHolder(int i) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string program = RECORD_LOCK_HOLDER, dir = store_.location().text, table = "MASTER.DB",
                invoice = data::formatKey(i);
    char* argv[] = {program.data(), dir.data(), table.data(), invoice.data(), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    if (rc != 0) {
      pid_ = 0;
      return "spawn failed";
    }
    std::string line;
    pollfd pfd{out_, POLLIN, 0};
    char ch;
    while (poll(&pfd, 1, 30000) == 1 && read(out_, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
  }

  pid_t pid_ = 0;
  int out_ = -1;
};

TEST_P(KilledHolderTest, ALockEndsWithItsHoldersProcess) {
  ASSERT_EQ(startHolder(1), "locked");
  auto mine = cursorOn(*alice_, 1);
  EXPECT_FALSE(mine->lockRecord());
  EXPECT_EQ(alice_->errors().topCode(), host::kRecordLocked);
  EXPECT_TRUE(probeHeld(*bob_, *mine->recordId()));

  ASSERT_EQ(kill(pid_, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = 0;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // A server ends the dead program's connection, and its locks, as soon as it notices the
  // connection gone: a moment after the kill rather than at the instant.
  for (int i = 0; i < 100 && probeHeld(*bob_, *mine->recordId()); ++i) usleep(50 * 1000);
  EXPECT_FALSE(probeHeld(*bob_, *mine->recordId()));
  EXPECT_TRUE(mine->lockRecord()) << alice_->errors().topMessage();
}

// The embedded store's locks live in a lock file beside each table. Once that file is
// replaced or deleted under a running form, another clerk who opens the path afresh takes the
// same record's lock unhindered: the form holding the old file's lock must notice before it
// writes, never write as a second holder.
class LockFileGoneTest : public RecordLockFixture,
                         public ::testing::WithParamInterface<const char*> {
 protected:
  LockFileGoneTest() : RecordLockFixture(testsupport::StoreKind::kEmbedded) {}
};

TEST_P(LockFileGoneTest, AFormHoldingALockInTheOldFileMayNeitherWriteNorLock) {
  auto mine = cursorOn(*alice_, 1);
  ASSERT_TRUE(mine->setFieldValue("Name", Value::text("Alice's")));  // locks it
  const std::string lockFile = store_.path() + "/MASTER.DB.lock";
  ASSERT_EQ(::access(lockFile.c_str(), F_OK), 0);
  ASSERT_EQ(::unlink(lockFile.c_str()), 0);
  if (std::string(GetParam()) == "replaced") {
    const int fd = ::open(lockFile.c_str(), O_CREAT | O_RDWR, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  auto theirs = cursorOn(*bob_, 1);
  ASSERT_TRUE(theirs->setFieldValue("Name", Value::text("Bob's"))) << bob_->errors().topMessage();

  EXPECT_FALSE(mine->postRecord());
  EXPECT_NE(alice_->errors().topMessage().find("MASTER.DB.lock is no longer the file"),
            std::string::npos)
      << alice_->errors().topMessage();
  auto other = cursorOn(*alice_, 2);
  EXPECT_FALSE(other->lockRecord());
  ASSERT_TRUE(theirs->postRecord()) << bob_->errors().topMessage();
  EXPECT_EQ(cursorOn(*bob_, 1)->fieldValue("Name"), Value::text("Bob's"));
}

INSTANTIATE_TEST_SUITE_P(Embedded, LockFileGoneTest, ::testing::Values("deleted", "replaced"),
                         [](const auto& info) { return std::string(info.param); });

INVOICEFORM_ON_EACH_STORE(RecordLockTest);
INVOICEFORM_ON_EACH_STORE(KilledHolderTest);

}  // namespace
