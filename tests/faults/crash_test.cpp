// Clerks' editing sessions in processes of their own, one of them killed with SIGKILL in each
// round: at a chosen store write inside a step of an edit (the lock, the prior-state save, a
// post, the commit, the rollback, the delete), or from outside after a random delay. After
// every kill: every record the clerks reported posted is there, nothing appeared that nobody
// posted, no key was handed out twice, the store passes invoicectl's check, and the killed
// clerk, starting again, takes over each invoice its dead program left locked, with its copy
// tables made afresh from that invoice.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/admin.h"
#include "host/form/host_constants.h"
#include "host/tcursor.h"
#include "tests/faults/child_process.h"
#include "tests/faults/clerk_form.h"
#include "tests/faults/clerk_model.h"
#include "tests/faults/fault_scale.h"
#include "tests/support/invoice_form.h"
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
};

class CrashTest : public ::testing::TestWithParam<KillCase> {
 protected:
  std::unique_ptr<host::Session> inspector() {
    std::unique_ptr<host::Session> s;
    EXPECT_TRUE(host::Session::openEmbedded(dir_.sub("shared"), "", "inspector", s));
    return s;
  }

  // The user starts again and touches every invoice left locked: the stale lock is taken over,
  // the copies hold that invoice; a rollback then gives it back unchanged.
  void takeOverAsTheNextUser(const std::string& user, int& takeovers) {
    auto session = inspector();
    const faults::StoredInvoices before = faults::readStore(*session);
    faults::ClerkForm form(dir_.sub("shared"), dir_.sub("private"), user);
    form.key(VK_F9);
    for (const auto& [invoice, holder] : before.locks) {
      auto it = before.invoices.find(invoice);
      if (it == before.invoices.end()) continue;  // its delete was cut after the master went
      SCOPED_TRACE("invoice " + invoice + " locked by " + holder);
      form.click("Master.Name");
      form.form().editor()->menu(DataBegin);
      form.dialogs().answers = {it->second.name};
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
      EXPECT_EQ(detailCopy.nRecords(), static_cast<std::int64_t>(it->second.lines.size()));
      (void)detailCopy.scan([&](host::TCursor& c) {
        EXPECT_EQ(c.fieldValue("InvoiceNumber").toString(), invoice);
        return true;
      });
      (void)masterCopy.close();
      (void)detailCopy.close();
      form.dialogs().answers = {"Yes"};
      form.click("RollBackButton");
      EXPECT_TRUE(form.dialogs().answers.empty());
      const faults::StoredInvoices after = faults::readStore(*session);
      EXPECT_EQ(after.locks.count(invoice), 0u);
      EXPECT_EQ(after.invoices.at(invoice).name, it->second.name);
      EXPECT_EQ(after.invoices.at(invoice).lines, it->second.lines);
      ++takeovers;
    }
    EXPECT_TRUE(form.close());
  }

  testsupport::TempDir dir_;
};

TEST_P(CrashTest, NothingPostedIsLostAndTheNextUserGetsEveryInvoice) {
  const KillCase& c = GetParam();
  testsupport::installInvoiceTables(dir_.sub("shared"), true);
  const int kills = faults::scaled(25);
  const std::vector<std::string> users = {"ann", "ben", "cat"};
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(c.name)));
  faults::ClerkModel model;
  int killed = 0, external = 0, takeovers = 0, round = 0;
  for (; killed < kills && round < kills * 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t victim = static_cast<std::size_t>(round) % users.size();
    // One kill in five comes from outside, at a moment nobody chose.
    const bool fromOutside = random() % 5 == 0;
    std::vector<std::unique_ptr<ChildProcess>> clerks;
    std::vector<std::string> logs;
    for (std::size_t i = 0; i < users.size(); ++i) {
      const std::string seed = std::to_string(round * 10 + static_cast<int>(i) + 1);
      logs.push_back(dir_.sub(users[i] + "-" + seed + ".log"));
      std::vector<std::string> args = {
          "edit", dir_.sub("shared"),      dir_.sub("private"), users[i],
          seed,   i == victim ? "6" : "3", logs.back()};
      if (i == victim && !fromOutside) {
        args.insert(args.end(), {c.phase, std::to_string(1 + random() % c.writes),
                                 random() % 2 ? "before" : "after"});
      }
      clerks.push_back(std::make_unique<ChildProcess>(CLERK, args));
    }
    if (fromOutside) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 400));
      clerks[victim]->kill();
    }
    for (std::size_t i = 0; i < clerks.size(); ++i) {
      const int status = clerks[i]->wait();
      if (ChildProcess::killed(status)) {
        ASSERT_EQ(i, victim) << users[i] << " was killed by nobody";
        ++killed;
        external += fromOutside ? 1 : 0;
      } else {
        ASSERT_EQ(ChildProcess::exitCode(status), 0) << users[i] << ": " << lastLines(logs[i]);
      }
      model.addLog(logs[i]);
    }
    ASSERT_TRUE(model.errors().empty()) << model.errors().front();
    auto session = inspector();
    for (const std::string& p : model.problems(faults::readStore(*session))) ADD_FAILURE() << p;
    app::CheckReport report;
    ASSERT_TRUE(app::checkTables(*session, report, {}));
    for (const std::string& p : report.problems) ADD_FAILURE() << "invoicectl check: " << p;
    session.reset();
    takeOverAsTheNextUser(users[victim], takeovers);
    if (HasFailure()) return;
  }
  EXPECT_EQ(killed, kills);
  for (const char* step : c.steps)
    EXPECT_GT(model.killsByStep().count(step), 0u) << "no kill landed in the " << step;
  std::string steps;
  for (const auto& [step, n] : model.killsByStep()) steps += " " + step + ":" + std::to_string(n);
  std::printf(
      "%d kills survived in %d rounds (%d from outside; inside:%s), %d invoices made, "
      "%d stale locks taken over\n",
      killed, round, external, steps.c_str(), model.invoicesMade(), takeovers);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CrashTest,
    ::testing::Values(KillCase{"InEditing", "edit", 10, {"lock", "prior-state", "post"}},
                      KillCase{"InCommit", "commit", 4, {"commit"}},
                      KillCase{"InRollback", "rollback", 14, {"rollback"}},
                      KillCase{"InDelete", "delete", 16, {"delete"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
