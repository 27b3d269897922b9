// invoicectl's administrative tasks on a real shared directory: installation, demo invoices
// drawing their keys from the counter, the integrity check and the entity lock listing.

#include "app/admin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "data/invoice_history.h"
#include "data/invoice_tables.h"
#include "host/store_factory.h"
#include "host/table.h"
#include "host/tcursor.h"
#include "shell/counter.h"
#include "tests/support/assert_ok.h"
#include "tests/support/default_checks_store.h"
#include "tests/support/shared_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/value_printer.h"

namespace {

using host::TCursor;
using host::Value;

// An invoice number as the counter hands it out: 12 digits with leading zeros.
std::string number(int i) {
  // Sixteen bytes hold the 12 digits and the terminator; no int needs more than 12 characters
  // here, so nothing is cut off. number(5) gives "000000000005".
  char text[16];
  std::snprintf(text, sizeof text, "%012d", i);
  return text;
}
// Keys are stored as text. The leading zeros make text order agree with number order, so key(99)
// comes before key(100), and the tests below can list records by rising number.
Value key(int i) { return Value::text(number(i)); }

// Installs nothing itself, because each test picks its own starting counter. Test framework
// objects are made anew for each test, so no tables carry over from one test to the next.
class AdminTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  // Must stay below dir_, since members are initialized in the order they are declared and this
  // path is built from dir_.
  const std::string shared_ = dir_.sub("shared");

  // Each call opens a session of its own on the same directory, so two of them compete for record
  // locks as two running programs would. The user name matters too: a takeover is recorded under
  // it.
  std::unique_ptr<host::Session> openSession(const std::string& user = "admin") {
    return testsupport::check(host::Session::openEmbedded(shared_, "", user), "open a session");
  }

  std::vector<std::string> tableNames() {
    // Opens the store afresh instead of asking a session, so the names are those found in the
    // directory itself. The store is closed again on return.
    const std::unique_ptr<host::TableStore> store = testsupport::check(
        host::openStore(host::StoreLocation::directory(shared_), host::StoreOpen::kExisting),
        "open the store");
    return testsupport::check(store->listTables(), "list the tables");
  }

  app::CheckReport check(host::Session& session) {
    return testsupport::check(app::checkTables(session, nullptr), "check the tables");
  }

  // The check made with the stores' default checks (reads in batches) instead of the embedded
  // store's own.
  app::CheckReport checkWithDefaults() {
    std::unique_ptr<host::TableStore> real = testsupport::check(
        host::openStore(host::StoreLocation::directory(shared_), host::StoreOpen::kExisting),
        "open the store");
    // The wrapper takes over the real store and the session takes over the wrapper, so both live
    // until the check has returned its report.
    host::Session session(std::make_unique<testsupport::DefaultChecksStore>(std::move(real)),
                          nullptr, "admin");
    return check(session);
  }

  // Installs the tables, the counter at 5, and has alice's session hold the counter's lock
  // (heldCounter_), as a form drawing a key does.
  void holdCounter() {
    // A failed ASSERT leaves just this helper, not the test that called it. Callers therefore wrap
    // the call in ASSERT_NO_FATAL_FAILURE, or they would go on without the lock.
    ASSERT_TRUE(app::installTables(shared_, 5));
    holder_ = openSession("alice");
    heldCounter_ = std::make_unique<TCursor>(*holder_);
    // The table holds a single record and the opened cursor stands on it, so no search is needed
    // before locking. The chain stops at the first step that fails.
    ASSERT_TRUE(heldCounter_->open("Sequence") && heldCounter_->edit() &&
                heldCounter_->lockRecord());
  }
  // Declared before heldCounter_ so that it is destroyed after it: the cursor refers to this
  // session and must go first.
  std::unique_ptr<host::Session> holder_;
  std::unique_ptr<TCursor> heldCounter_;

  // A field of each record of `table`, in key order.
  static std::vector<Value> column(host::Session& session, const std::string& table,
                                   const std::string& field) {
    std::vector<Value> values;
    TCursor c(session);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. After a failure the caller gets the values read so far.
    EXPECT_TRUE(c.open(table));
    EXPECT_TRUE(c.scan([&](TCursor& at) {
      values.push_back(at.fieldValue(field));
      // Returning true lets the scan go on to the next record.
      return true;
    }));
    return values;
  }
};

TEST_F(AdminTest, DirectoriesMadeForTheTablesAreThisAccountsAlone) {
  // Neither parent exists yet, so the installation has to make three directories. The loop then
  // checks the ones made on the way as well as the last.
  const std::string nested = dir_.sub("made/for/tables");
  ASSERT_TRUE(app::installTables(nested, 1));
  for (const std::string& made : {dir_.sub("made"), dir_.sub("made/for"), nested}) {
    struct stat st;
    // Fatal on failure, since st would be read uninitialized in the next line.
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
}

TEST_F(AdminTest, FreshlyInstalledTablesPassTheCheck) {
  ASSERT_TRUE(app::installTables(shared_, 42));
  EXPECT_EQ(tableNames(), (std::vector<std::string>{"DETAIL.DB", "Entitylk", "History", "MASTER.DB",
                                                    "Sequence"}));
  auto session = openSession();
  const app::CheckReport report = check(*session);
  // A report that is not ok but lists no problem would make front() undefined, hence the test for
  // empty in the message.
  EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems.front());
  EXPECT_EQ(report.counter, 42);
  EXPECT_EQ(report.invoices, 0);
  EXPECT_EQ(report.lineItems, 0);
  // The counter is stored just as it was given. It is the next key to hand out, not the last one
  // used.
  EXPECT_EQ(column(*session, "Sequence", "SequenceNumber"), std::vector<Value>{Value::number(42)});
}

// Parameter: the name of the one shared table that exists before installation.
class InstallOverTest : public AdminTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(InstallOverTest, RefusesWhenATableExistsAndTouchesNothing) {
  host::TableSchema existing;
  // The table is made from the schema the installation itself would use, so it is the name that
  // clashes and not a difference in the fields.
  for (const host::TableSchema& schema : data::installedSchemas()) {
    if (schema.name == GetParam()) existing = schema;
  }
  {
    // This block closes the store again before installTables opens the directory for itself.
    std::filesystem::create_directory(shared_);
    ASSERT_OK_AND_ASSIGN(
        const std::unique_ptr<host::TableStore> store,
        host::openStore(host::StoreLocation::directory(shared_), host::StoreOpen::kCreate));
    ASSERT_TRUE(store->createTable(existing));
  }
  const host::Status s = app::installTables(shared_, 1);
  EXPECT_EQ(s.code(), host::kTableExists);
  EXPECT_NE(s.message().find(existing.name), std::string::npos) << s.message();
  // The suite runs this with each of the five tables as the one in the way. Wherever the clash
  // comes in the order of creation, a table made before it was noticed would show up in this list.
  EXPECT_EQ(tableNames(), std::vector<std::string>{existing.name});
  auto session = openSession();
  TCursor c(*session);
  ASSERT_TRUE(c.open(existing.name));
  // For Sequence this also shows that the refused installation did not write its counter record
  // into the table it found.
  EXPECT_TRUE(c.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EachTable, InstallOverTest,
                         ::testing::Values("MASTER.DB", "DETAIL.DB", "Sequence", "Entitylk",
                                           "History"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "MASTER.DB" becomes "MASTERDB".
                           std::string name = info.param;
                           std::erase(name, '.');
                           return name;
                         });

TEST_F(AdminTest, InstallingTwiceIsRefusedAndKeepsTheCounter) {
  ASSERT_TRUE(app::installTables(shared_, 7));
  // A different counter from the first, so that overwriting the record would show: it must still
  // be 7 below, not 500.
  host::Status again = app::installTables(shared_, 500);
  EXPECT_EQ(again.code(), host::kTableExists);
  auto session = openSession();
  EXPECT_EQ(column(*session, "Sequence", "SequenceNumber"), std::vector<Value>{Value::number(7)});
}

TEST_F(AdminTest, ACounterThatIsNoKeyIsRefused) {
  // One value for each way to fail: 0 lies below the first key, 1.5 is not whole, and 1e12 needs
  // 13 digits where 999999999999 is the largest number that fits in 12.
  for (double counter : {0.0, 1.5, 1e12}) {
    SCOPED_TRACE(counter);
    EXPECT_EQ(app::installTables(shared_, counter).code(), host::kValueDoesNotFit);
  }
}

TEST_F(AdminTest, DemoInvoicesDrawEveryKeyFromTheOneCounter) {
  ASSERT_TRUE(app::installTables(shared_, 100));
  auto session = openSession();
  // Four invoices with 3, 2, 1 and 0 lines. After keys 100 to 103, the second takes 104 to 106,
  // the third 107 and 108, and the last 109 alone.
  ASSERT_TRUE(app::addDemoInvoices(*session, *host::Date::fromYmd(2026, 3, 15)));

  // Invoice, then its lines: the first invoice with three lines takes keys 100 to 103.
  EXPECT_EQ(column(*session, "MASTER.DB", "InvoiceNumber"),
            (std::vector<Value>{key(100), key(104), key(107), key(109)}));
  EXPECT_EQ(column(*session, "DETAIL.DB", "itemNumber"),
            (std::vector<Value>{key(101), key(102), key(103), key(105), key(106), key(108)}));
  // The columns are all read in item number order, so equal positions in these three lists belong
  // to the same line item.
  EXPECT_EQ(column(*session, "DETAIL.DB", "InvoiceNumber"),
            (std::vector<Value>{key(100), key(100), key(100), key(104), key(104), key(107)}));
  // In DETAIL.DB this field is the line's position within its invoice and starts again at 1 for
  // each. The field of the same name in the Sequence table is the key counter.
  EXPECT_EQ(column(*session, "DETAIL.DB", "SequenceNumber"),
            (std::vector<Value>{Value::integer(1), Value::integer(2), Value::integer(3),
                                Value::integer(1), Value::integer(2), Value::integer(1)}));

  const app::CheckReport report = check(*session);
  EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems.front());
  EXPECT_EQ(report.invoices, 4);
  EXPECT_EQ(report.lineItems, 6);
  // 100 plus 4 invoice keys and 6 item keys: the next unused number, one above the highest key,
  // 109.
  EXPECT_EQ(report.counter, 110);
}

TEST_F(AdminTest, DrawKeyFailsWhileAnotherSessionHoldsTheCounter) {
  ASSERT_NO_FATAL_FAILURE(holdCounter());
  auto drawer = openSession("bob");

  std::string drawn;
  EXPECT_EQ(shell::drawKey(*drawer, drawn).code(), host::kRecordLocked);
  // A refused draw must not leave a number in the output, as a caller could take it for a key that
  // was drawn.
  EXPECT_TRUE(drawn.empty());
  ASSERT_TRUE(heldCounter_->unlockRecord());
  ASSERT_TRUE(shell::drawKey(*drawer, drawn));
  // The draw returns the counter's value and then moves it on by one: 5 is handed out and 6 stays
  // in the table. The refused attempt before used up no number.
  EXPECT_EQ(drawn, "000000000005");
  EXPECT_EQ(column(*drawer, "Sequence", "SequenceNumber"), std::vector<Value>{Value::number(6)});
}

// The tools run on a session that may hold the form's entries: a refusal comes back as the
// tool's Status and leaves them as they were.
TEST_F(AdminTest, ARefusedDrawOrLockRemovalLeavesTheSessionsErrorStackAsItWas) {
  ASSERT_NO_FATAL_FAILURE(holdCounter());
  auto admin = openSession("bob");
  // Belongs to alice's session and stays in scope to the end of the test, so the record it posts
  // is still locked when the removal runs.
  TCursor lock(*holder_);
  ASSERT_TRUE(lock.open("Entitylk") && lock.edit());
  ASSERT_TRUE(lock.insertRecord() && lock.setFieldValue("EntityID", key(3)) &&
              lock.setFieldValue("UserID", Value::text("alice")) && lock.postRecord());
  // With one entry already there, the check at the end notices both an entry added by a refusal
  // and a stack cleared by the tools.
  admin->errors().push(host::kNotAllowed, "an earlier refusal");

  std::string drawn;
  const host::Status draw = shell::drawKey(*admin, drawn);
  EXPECT_EQ(draw.code(), host::kRecordLocked);
  EXPECT_EQ(draw.table(), "Sequence");
  // A fixed time: nothing is removed, so no takeover is written with it.
  ASSERT_OK_AND_ASSIGN(const app::StaleLockRemoval stale,
                       app::removeStaleLocks(*admin, std::chrono::system_clock::time_point{}));
  EXPECT_TRUE(stale.removed.empty());
  EXPECT_TRUE(stale.kept.empty());  // held, so never tried

  ASSERT_EQ(admin->errors().entries().size(), 1u);
  EXPECT_EQ(admin->errors().topMessage(), "an earlier refusal");
}

struct DamageCase {
  // Becomes the end of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores.
  const char* name;
  const char* problem;  // part of the one problem the check must report
  // Returns false when the damage could not be done, which ends the test before the check could be
  // judged on sound tables.
  std::function<bool(host::Session&)> damage;
  // The test framework finds this by argument-dependent lookup and prints the case's name in place
  // of its raw bytes.
  friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
};

class CheckFindsTest : public AdminTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(CheckFindsTest, TheOneProblemMade) {
  ASSERT_TRUE(app::installTables(shared_, 100));
  auto session = openSession();
  // The cases below build on these keys: invoices 100, 104, 107 and 109, their lines on the
  // numbers between, and the counter at 110.
  ASSERT_TRUE(app::addDemoInvoices(*session, *host::Date::fromYmd(2026, 3, 15)));
  ASSERT_TRUE(GetParam().damage(*session)) << session->errors().topMessage();

  const app::CheckReport report = check(*session);
  // Exactly one, so each case must break a single rule and choose its other values so that they
  // break none.
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_NE(report.problems.front().find(GetParam().problem), std::string::npos)
      << report.problems.front();
  // The embedded store's own checks and the default ones must give the same messages in the same
  // order.
  EXPECT_EQ(checkWithDefaults().problems, report.problems);
}

bool setCounter(host::Session& session, double value) {
  TCursor c(session);
  // Changes the table's one record in place, where the opened cursor stands. The value is not held
  // to any range here, so a test can move the counter back.
  return c.open("Sequence") && c.edit() &&
         c.setFieldValue("SequenceNumber", Value::number(value)) && c.endEdit();
}

// Makes `schema`'s table again, with its records, as a version that stated no rules on its
// fields made it: what other clients wrote there that the rules refuse is the check's to find.
bool withoutRules(host::Session& session, host::TableSchema schema) {
  host::TableStore& store = session.sharedStore();
  std::vector<host::StoredRow> rows;
  // The rows have to be in memory before the table is dropped, because dropping it takes them
  // along.
  if (!store.read(schema, {}, host::Seek::kFirst, nullptr, 1000, rows) || !store.dropTable(schema))
    return false;
  // The schema was passed by value, so only this copy loses its rules. The table is then made and
  // filled from the same copy.
  schema.rules.clear();
  if (!store.createTable(schema)) return false;
  for (const host::StoredRow& row : rows) {
    if (!store.insert(schema, row.values, nullptr)) return false;
  }
  return true;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, CheckFindsTest,
    ::testing::Values(
        DamageCase{"LineOfAMissingInvoice", "does not exist",
                   [](host::Session& s) {
                     TCursor c(s);
                     // Item number 50 is unused and lies below the counter, so the missing invoice
                     // 99 is the only thing wrong.
                     return c.open("DETAIL.DB") && c.edit() &&
                            testsupport::postNew(
                                c, {{"itemNumber", key(50)}, {"InvoiceNumber", key(99)}});
                   }},
        DamageCase{"ItemNumberIsAnInvoiceNumber",
                   "Item number 000000000104 is also an invoice number",
                   [](host::Session& s) {
                     TCursor c(s);
                     // 104 is the second invoice's number but still free among the item numbers,
                     // so the post succeeds. The line's own invoice, 100, exists and adds no
                     // second problem.
                     return c.open("DETAIL.DB") && c.edit() &&
                            testsupport::postNew(
                                c, {{"itemNumber", key(104)}, {"InvoiceNumber", key(100)}});
                   }},
        DamageCase{"CounterAtTheHighestKey", "not above the highest key",
                   [](host::Session& s) { return setCounter(s, 109); }},
        DamageCase{"CounterBelowTheHighestKey", "not above the highest key",
                   [](host::Session& s) { return setCounter(s, 3); }},
        DamageCase{"InvoiceNumberIsNoKey", "not a key of 12 digits",
                   [](host::Session& s) {
                     // The installed table's rules refuse a number of two digits, so the table is
                     // first made again without them.
                     if (!withoutRules(s, data::masterSchema())) return false;
                     TCursor c(s);
                     return c.open("MASTER.DB") && c.edit() &&
                            testsupport::postNew(c, {{"InvoiceNumber", Value::text("12")}});
                   }},
        DamageCase{"CounterFieldRenamed", "Table Sequence does not have the expected fields",
                   [](host::Session& s) {
                     host::Table t(s);
                     if (!t.attach("Sequence") || !t.deleteTable()) return false;
                     host::TableSchema renamed = data::sequenceSchema();
                     renamed.fields.front().name = "Counter";
                     testsupport::createTables(s, {renamed});
                     TCursor c(s);
                     // 200 is above the highest key, 109, so the counter's value gives no cause
                     // for a second problem beside the renamed field.
                     return c.open("Sequence") && c.edit() &&
                            testsupport::postNew(c, {{"Counter", Value::number(200)}});
                   }},
        DamageCase{"MissingTable", "Entitylk is missing",
                   [](host::Session& s) {
                     host::Table t(s);
                     return t.attach("Entitylk") && t.deleteTable();
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdminTest, AHundredProblemsOfAKindAreListedAndTheRestCounted) {
  // 1000 lies above the highest item number used below, 329, so the counter adds no problem of its
  // own.
  ASSERT_TRUE(app::installTables(shared_, 1000));
  auto session = openSession();
  TCursor c(*session);
  ASSERT_TRUE(c.open("DETAIL.DB") && c.edit());
  for (int i = 0; i < 130; ++i) {
    ASSERT_TRUE(testsupport::postNew(c, {{"itemNumber", key(200 + i)}, {"InvoiceNumber", key(99)}}))
        << session->errors().topMessage();
  }
  for (const app::CheckReport& report : {check(*session), checkWithDefaults()}) {
    // The first 100 of the 130 problems in full, then one line that counts the other 30.
    ASSERT_EQ(report.problems.size(), 101u);
    EXPECT_EQ(report.problems.front(),
              "Line item 000000000200 belongs to invoice \"000000000099\", which does not exist");
    // The last one listed in full: 200 + 99 = 299.
    EXPECT_EQ(report.problems[99],
              "Line item 000000000299 belongs to invoice \"000000000099\", which does not exist");
    EXPECT_EQ(report.problems.back(),
              "DETAIL.DB: 30 more line items belong to invoices that do not exist");
    EXPECT_EQ(report.lineItems, 130);
    // Counts the problems themselves, 130, and not the 101 messages that tell of them.
    EXPECT_EQ(report.problemCount(), 130);
  }
}

TEST_F(AdminTest, EntityLocksAreHeldWhileTheirHolderRunsAndStaleAfter) {
  ASSERT_TRUE(app::installTables(shared_, 1));
  auto alice = openSession("alice");
  TCursor alicesLock(*alice);
  ASSERT_TRUE(alicesLock.open("Entitylk") && alicesLock.edit() && alicesLock.insertRecord());
  ASSERT_TRUE(alicesLock.setFieldValue("EntityID", key(1)) &&
              alicesLock.setFieldValue("UserID", Value::text("alice")));
  // Posting leaves the new record locked by this cursor, and that lock is what marks the entity
  // lock as held. Both alice and alicesLock therefore have to outlive the checks below.
  ASSERT_TRUE(alicesLock.postRecord());
  {
    // At the end of this block bob's cursor and session go and his record lock with them, but the
    // posted record stays in the table. That is how a program that ended leaves a stale lock.
    auto bob = openSession("bob");
    TCursor bobsLock(*bob);
    ASSERT_TRUE(bobsLock.open("Entitylk") && bobsLock.edit() && bobsLock.insertRecord());
    ASSERT_TRUE(bobsLock.setFieldValue("EntityID", key(2)) &&
                bobsLock.setFieldValue("UserID", Value::text("bob")));
    ASSERT_TRUE(bobsLock.postRecord());
  }

  auto admin = openSession();
  ASSERT_OK_AND_ASSIGN(const std::vector<app::EntityLockInfo> locks, app::listEntityLocks(*admin));
  ASSERT_EQ(locks.size(), 2u);
  EXPECT_EQ(locks[0].invoice, "000000000001");
  EXPECT_EQ(locks[0].user, "alice");
  EXPECT_TRUE(locks[0].held);
  EXPECT_EQ(locks[1].invoice, "000000000002");
  EXPECT_EQ(locks[1].user, "bob");
  EXPECT_FALSE(locks[1].held);

  // Listing takes no lock for good: alice's lock is still hers, bob's stale record is free.
  TCursor probe(*admin);
  ASSERT_TRUE(probe.open("Entitylk") && probe.edit());
  // The probe opens on the first record in key order, which is alice's; the next one is bob's.
  EXPECT_FALSE(probe.lockRecord());
  ASSERT_TRUE(probe.nextRecord());
  EXPECT_TRUE(probe.lockRecord());
}

// Locks of invoices that no longer exist are listed as such; removing the stale ones deletes
// exactly those no running form holds, whatever their invoice.
TEST_F(AdminTest, StaleLocksAreListedWithTheirInvoiceAndRemovedButNeverAHeldOne) {
  ASSERT_TRUE(app::installTables(shared_, 1));
  auto admin = openSession();
  {
    TCursor master(*admin);
    ASSERT_TRUE(master.open("MASTER.DB") && master.edit());
    // Gives invoice 1 a record, so that its lock has an invoice to name. Numbers 5 and 9 never get
    // one.
    ASSERT_TRUE(
        testsupport::postNew(master, {{"InvoiceNumber", key(1)}, {"Name", Value::text("A")}}));
    ASSERT_TRUE(master.close());
  }
  auto alice = openSession("alice");
  TCursor alicesLock(*alice);
  ASSERT_TRUE(alicesLock.open("Entitylk") && alicesLock.edit() && alicesLock.insertRecord());
  ASSERT_TRUE(alicesLock.setFieldValue("EntityID", key(9)) &&
              alicesLock.setFieldValue("UserID", Value::text("alice")));
  ASSERT_TRUE(alicesLock.postRecord());
  {
    // Left by programs that ended: one of an invoice that is there, one of an invoice gone.
    auto bob = openSession("bob");
    TCursor bobsLocks(*bob);
    ASSERT_TRUE(bobsLocks.open("Entitylk") && bobsLocks.edit());
    ASSERT_TRUE(
        testsupport::postNew(bobsLocks, {{"EntityID", key(1)}, {"UserID", Value::text("bob")}}));
    ASSERT_TRUE(
        testsupport::postNew(bobsLocks, {{"EntityID", key(5)}, {"UserID", Value::text("bob")}}));
  }

  ASSERT_OK_AND_ASSIGN(std::vector<app::EntityLockInfo> locks, app::listEntityLocks(*admin));
  ASSERT_EQ(locks.size(), 3u);
  EXPECT_TRUE(locks[0].invoiceExists && !locks[0].held);   // 1, bob's
  EXPECT_TRUE(!locks[1].invoiceExists && !locks[1].held);  // 5, bob's
  EXPECT_TRUE(!locks[2].invoiceExists && locks[2].held);   // 9, alice's, held

  using namespace std::chrono;
  // The time is passed in rather than read from the clock, so the history entry's time can be
  // compared exactly below.
  ASSERT_OK_AND_ASSIGN(
      const app::StaleLockRemoval stale,
      app::removeStaleLocks(*admin, sys_days{year{2026} / 12 / 25} + hours{14} + minutes{2}));
  ASSERT_EQ(stale.removed.size(), 2u);
  EXPECT_EQ(stale.removed[0].invoice, "000000000001");
  EXPECT_EQ(stale.removed[1].invoice, "000000000005");
  // Alice's lock is still there but is not listed here either, because a held lock is never tried.
  EXPECT_TRUE(stale.kept.empty());
  ASSERT_OK_AND_ASSIGN(locks, app::listEntityLocks(*admin));
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].invoice, "000000000009");
  EXPECT_TRUE(locks[0].held);
  EXPECT_TRUE(alicesLock.recordStatus("Locked")) << "alice's lock is still hers";

  // What bob's ended program had left in invoice 1 is recorded as the admin's takeover; an
  // invoice that is gone gets no entry.
  std::vector<data::HistoryEntry> history;
  ASSERT_TRUE(data::readInvoiceHistory(admin->sharedStore(), "000000000001", history));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].step, "Takeover");
  EXPECT_EQ(history[0].user, "admin");
  EXPECT_EQ(history[0].fromUser, "bob");
  EXPECT_EQ(history[0].time, "2026-12-25T14:02:00Z");
  ASSERT_FALSE(history[0].changes.empty());
  EXPECT_EQ(history[0].changes[0].field, "Name");
  EXPECT_EQ(history[0].changes[0].newValue, Value::text("A"));
  // Reads into the vector that still holds the entry of invoice 1, so finding it empty also shows
  // that a read replaces what was there.
  ASSERT_TRUE(data::readInvoiceHistory(admin->sharedStore(), "000000000005", history));
  EXPECT_TRUE(history.empty());
}

}  // namespace
