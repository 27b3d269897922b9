// Clerks' editing sessions in processes of their own, one of them killed with SIGKILL in each
// round: at a chosen store write inside a step of an edit (the lock, the prior-state save, a
// post, the commit, the rollback, the delete, the commit of a step's transaction), or from
// outside after a random delay; on the embedded store and on the server store. After every
// kill, before anyone takes anything over: every invoice is wholly as before the step the kill
// cut or wholly as after it (every record the clerks reported posted is there, nothing appeared
// that nobody posted, a rollback or delete happened whole or not at all), no lock record is
// left of an invoice that is gone or whose step ended, no key was handed out twice, and the
// store passes invoicectl's check. Then the killed clerk, starting again, takes over each
// invoice its dead program left locked, with its copy tables made afresh from that invoice.
// With no invoice held any more, every invoice is exactly what replaying its history from its
// first entry gives: the steps that ran are each one entry, the steps a kill cut none, and
// what a dead program had posted is in the takeover's entry.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/admin.h"
#include "host/form/host_constants.h"
#include "host/tcursor.h"
#include "tests/faults/child_process.h"
#include "tests/faults/clerk_model.h"
#include "tests/faults/clerk_setup.h"
#include "tests/faults/fault_scale.h"
#include "tests/faults/history_replay.h"
#include "tests/support/assert_ok.h"
#include "tests/support/invoice_form.h"
#include "tests/support/shared_store.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace host::form;
using faults::ChildProcess;

// The end of a clerk's log, for a failure message.
std::string lastLines(const std::string& path) {
  std::ifstream in(path);
  std::deque<std::string> last;
  for (std::string l; std::getline(in, l);) {
    last.push_back(l);
    if (last.size() > 30) last.pop_front();
  }
  std::string out;
  for (const std::string& l : last) out += "\n  " + l;
  return out;
}

struct KillCase {
  const char* name;
  const char* phase;               // the clerk's phase the planned kill lands in
  int writes;                      // the kill lands at a write from 1 to this one
  std::vector<const char*> steps;  // steps that some kill must have landed in
  // Whether some kill must have landed inside the first step's transaction of the shared
  // tables (before its commit, or between its writes).
  bool inTransaction = false;
  friend void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }
};

using testsupport::StoreKind;

class CrashTest : public ::testing::TestWithParam<std::tuple<StoreKind, KillCase>> {
 protected:
  CrashTest() : store_(std::get<StoreKind>(GetParam())) {}

  // The shared tables as the clerks' programs are told where they are.
  std::string where() const { return store_.location().text; }

  std::unique_ptr<host::Session> inspector() {
    host::StatusOr<std::unique_ptr<host::Session>> s =
        host::Session::open(store_.location().asRole("checker"), "", "checker");
    EXPECT_TRUE(s.isOk());
    return s.isOk() ? std::move(s).value() : nullptr;
  }

  // The user starts again and touches every invoice its dead program left locked: the stale
  // lock is taken over, the copies hold that invoice; a rollback then gives it back unchanged.
  void takeOverAsTheNextUser(const std::string& user, int& takeovers) {
    auto session = inspector();
    const faults::StoredInvoices before = faults::readStore(*session);
    // A lock of a number that a kill kept from becoming an invoice has nothing to touch (any
    // other lock of an invoice not there has failed the test already).
    std::vector<std::string> held;
    for (const auto& [invoice, holder] : before.locks) {
      if (holder == user && before.invoices.count(invoice)) held.push_back(invoice);
    }
    if (held.empty()) return;
    clerk::Clerk form(store_.location().asRole(user), store_.privateRoot(), user,
                      faults::runningClerk());
    form.key(VK_F9);
    for (const std::string& invoice : held) {
      const faults::StoredInvoices::Invoice& stored = before.invoices.at(invoice);
      SCOPED_TRACE("invoice " + invoice + " left locked by " + user);
      form.click("Master.Name");
      form.form().editor()->menu(DataBegin);
      form.dialogs().answers() = {stored.name};
      form.key('F', true);
      ASSERT_EQ(form.shown("Master.InvoiceNumber"), invoice);
      form.dialogs().shown.clear();
      form.click("Master.Name");
      form.type("x");
      ASSERT_TRUE(form.dialogs().shown.empty()) << form.dialogs().shown.front();
      const faults::StoredInvoices during = faults::readStore(*session);
      EXPECT_EQ(during.locks.at(invoice), user);
      host::TCursor masterCopy(form.session()), detailCopy(form.session());
      ASSERT_TRUE(masterCopy.open(":priv:MASTER.DB") && detailCopy.open(":priv:DETAIL.DB"));
      EXPECT_EQ(masterCopy.nRecords(), 1);
      EXPECT_EQ(masterCopy.fieldValue("InvoiceNumber").toString(), invoice);
      EXPECT_EQ(detailCopy.nRecords(), static_cast<std::int64_t>(stored.lines.size()));
      EXPECT_TRUE(detailCopy.scan([&](host::TCursor& c) {
        EXPECT_EQ(c.fieldValue("InvoiceNumber").toString(), invoice);
        return true;
      }));
      (void)masterCopy.close();
      (void)detailCopy.close();
      form.dialogs().answers() = {"Yes"};
      form.click("RollBackButton");
      EXPECT_TRUE(form.dialogs().answers().empty());
      const faults::StoredInvoices after = faults::readStore(*session);
      EXPECT_EQ(after.locks.count(invoice), 0u);
      EXPECT_EQ(after.invoices.at(invoice).name, stored.name);
      EXPECT_EQ(after.invoices.at(invoice).lines, stored.lines);
      ++takeovers;
    }
    EXPECT_TRUE(form.close());
  }

  testsupport::SharedStore store_;
  testsupport::TempDir logs_;
};

TEST_P(CrashTest, EveryInvoiceIsWhollyBeforeOrAfterTheKilledStepAndTheNextUserGetsIt) {
  const KillCase& c = std::get<KillCase>(GetParam());
  testsupport::installInvoiceTables(store_.location(), true);
  // The demo invoices were there before their history began.
  const faults::ReplayedInvoices demo = faults::storedInvoices(*inspector());
  const int kills = faults::scaled(25);
  // Roles the test server knows.
  const std::vector<std::string> users = {"alice", "bob", "carol"};
  constexpr std::size_t kNobody = 3;
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(c.name)));
  faults::ClerkModel model;
  int killed = 0, external = 0, takeovers = 0, round = 0;
  for (; killed < kills && round < kills * 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every clerk carries a kill of its own in the step under test, but in one round in five
    // one of them is killed from outside instead, at a moment nobody chose.
    const std::size_t outside =
        round % 5 == 2 ? static_cast<std::size_t>(random() % users.size()) : kNobody;
    std::vector<std::unique_ptr<ChildProcess>> clerks;
    std::vector<std::string> logs;
    for (std::size_t i = 0; i < users.size(); ++i) {
      const std::string seed = std::to_string(round * 10 + static_cast<int>(i) + 1);
      logs.push_back(logs_.sub(users[i] + "-" + seed + ".log"));
      std::vector<std::string> args = {"edit", where(), store_.privateRoot(), users[i],
                                       seed,   "6",     logs.back()};
      if (i != outside) {
        args.insert(args.end(), {c.phase, std::to_string(1 + random() % c.writes),
                                 random() % 2 ? "before" : "after"});
      }
      clerks.push_back(std::make_unique<ChildProcess>(CLERK, args));
    }
    if (outside != kNobody) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 400));
      clerks[outside]->kill();
    }
    std::vector<std::string> killedUsers;
    for (std::size_t i = 0; i < clerks.size(); ++i) {
      const int status = clerks[i]->wait();
      const int logged = model.kills();
      model.addLog(logs[i]);
      if (ChildProcess::killed(status)) {
        ASSERT_TRUE(i == outside || model.kills() == logged + 1)
            << users[i] << " was killed by nobody: " << lastLines(logs[i]);
        ++killed;
        external += i == outside ? 1 : 0;
        killedUsers.push_back(users[i]);
      } else {
        ASSERT_EQ(ChildProcess::exitCode(status), 0) << users[i] << ": " << lastLines(logs[i]);
        ASSERT_EQ(model.kills(), logged) << users[i] << " logged a kill and lived on";
      }
    }
    ASSERT_TRUE(model.errors().empty()) << model.errors().front();
    auto session = inspector();
    for (const std::string& p : model.problems(faults::readStore(*session))) ADD_FAILURE() << p;
    ASSERT_OK_AND_ASSIGN(const app::CheckReport report, app::checkTables(*session, {}));
    for (const std::string& p : report.problems) ADD_FAILURE() << "invoicectl check: " << p;
    if (HasFailure()) return;
    for (const std::string& user : killedUsers) takeOverAsTheNextUser(user, takeovers);
    if (HasFailure()) return;
    // Every lock left is of a number that never became an invoice.
    const faults::StoredInvoices after = faults::readStore(*session);
    for (const auto& [invoice, holder] : after.locks)
      EXPECT_EQ(after.invoices.count(invoice), 0u) << invoice << " still locked by " << holder;
    for (const std::string& p : faults::replayProblems(*session, demo)) ADD_FAILURE() << p;
    if (HasFailure()) return;
  }
  EXPECT_GE(killed, kills);
  for (const char* step : c.steps)
    EXPECT_GT(model.killsByStep().count(step), 0u) << "no kill landed in the " << step;
  if (c.inTransaction) {
    EXPECT_GT(model.killsInTransaction().count(c.steps.front()), 0u)
        << "no kill landed inside the " << c.steps.front() << "'s transaction";
  }
  std::string steps;
  for (const auto& [step, n] : model.killsByStep()) {
    steps += " " + step + ":" + std::to_string(n);
    if (model.killsInTransaction().count(step))
      steps += " (" + std::to_string(model.killsInTransaction().at(step)) + " in its transaction)";
  }
  std::printf(
      "%d kills survived in %d rounds (%d from outside; inside:%s), %d invoices made, "
      "%d stale locks taken over\n",
      killed, round, external, steps.c_str(), model.invoicesMade(), takeovers);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CrashTest,
    ::testing::Combine(::testing::ValuesIn(testsupport::storeKinds()),
                       ::testing::Values(
                           KillCase{
                               "InNewInvoice", "new", 20, {"key", "lock", "prior-state", "post"}},
                           KillCase{"InChange", "change", 18, {"lock", "prior-state", "post"}},
                           KillCase{"InCommit", "commit", 8, {"commit"}},
                           KillCase{"InRollback", "rollback", 14, {"rollback"}, true},
                           KillCase{"InDelete", "delete", 16, {"delete"}, true})),
    [](const auto& info) {
      return testsupport::StoreKindName{}(
                 ::testing::TestParamInfo<StoreKind>(std::get<StoreKind>(info.param), info.index)) +
             "_" + std::get<KillCase>(info.param).name;
    });

}  // namespace
