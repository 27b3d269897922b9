// One clerk's editing session in a process of its own, for the fault, contention and load
// tests. It drives a real invoice form with the logic installed, as a person at the keyboard
// would, and reports each fact in its log only after the form has done it, announcing each
// write before it is attempted (so the checker can tell a write cut short from a lost one).
//
// Usage:
//   clerk edit    SHARED PRIVATE_ROOT USER SEED COUNT LOG [PHASE NTH before|after]
//   clerk contend SHARED PRIVATE_ROOT USER SEED COUNT LOG MARKER_DIR
//   clerk enter   SHARED PRIVATE_ROOT USER SEED COUNT LOG
// edit: COUNT random steps (a new invoice, or a change to one of its own), each ending in a
// commit, a rollback or a delete; with PHASE (new, change, commit, rollback, delete), the
// process kills itself at the NTH store write made in that phase, and every second step is
// of that kind where it can be (a change needs an invoice of its own).
// contend: COUNT rounds of locking one of the first three invoices, adding a line and
// committing, proving that it is alone with an O_EXCL marker file per invoice, made once the
// lock is taken and removed as the commit gives the lock up.
// enter: COUNT new invoices of one line.
// SHARED is where the shared tables are, as invoicectl takes it: a directory, or a server's
// connection string (then the clerk connects as the database role USER).
// Exit status: 0 done; 2 the form did something no clerk should see; 3 two holders at once;
// 4 bad usage.

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/form/host_constants.h"
#include "host/store_factory.h"
#include "tests/faults/clerk_log.h"
#include "tests/faults/clerk_setup.h"
#include "tests/faults/kill_switch_store.h"
#include "tests/faults/lock_release_store.h"

namespace {

using namespace host::form;
using clerk::Clerk;
using faults::ClerkLog;
using faults::Phase;

constexpr int kUnexpected = 2;
constexpr int kTwoHolders = 3;
constexpr int kUsage = 4;

// Ends the process with kUnexpected after logging what the form showed.
[[noreturn]] void unexpected(const ClerkLog& log, Clerk& form, const std::string& what) {
  std::string shown;
  for (const std::string& d : form.dialogs().shown) shown += " | " + d;
  log.line("error " + what + shown);
  std::_Exit(kUnexpected);
}

// Fails the session when the form showed an error since the last look.
void expectNoError(const ClerkLog& log, Clerk& form, const std::string& what) {
  for (const std::string& d : form.dialogs().shown) {
    if (d.rfind("stop", 0) == 0 || d.rfind("stack", 0) == 0 || d.rfind("info", 0) == 0)
      unexpected(log, form, what);
  }
  form.dialogs().shown.clear();
}

// Types one line item on the blank line the focus is on and moves on, which posts it.
void enterLine(Clerk& form, const std::string& description, int amount) {
  form.type("2");
  form.key(VK_TAB);
  form.type(description);
  form.key(VK_TAB);
  form.type(std::to_string(amount));
  form.key(VK_TAB);
}

// A new invoice of `lines` line items, left locked for the ending to come.
std::string newInvoice(Clerk& form, const ClerkLog& log, const std::string& name, int lines,
                       std::mt19937& random) {
  form.click("Master.Name");
  form.key(VK_INSERT);
  log.line("posting-invoice " + name);
  form.type(name);
  form.key(VK_TAB);
  form.type(std::to_string(10 + random() % 900));
  form.key(VK_F4);
  expectNoError(log, form, "posting invoice " + name);
  const std::string invoice = form.shown("Master.InvoiceNumber");
  log.line("invoice " + invoice + " " + name);
  for (int l = 1; l <= lines; ++l) {
    const std::string description = name + "L" + std::to_string(l);
    log.line("posting-line " + invoice + " " + description);
    enterLine(form, description, static_cast<int>(1 + random() % 99));
    expectNoError(log, form, "posting line " + description);
    log.line("line " + invoice + " " + description);
  }
  return invoice;
}

// Moves to the master record whose name begins with `name`, by the form's search.
// A search from the blank record a rollback leaves finds nothing (a fault of the host's left
// open); the first record is shown first.
bool find(Clerk& form, const std::string& name) {
  form.click("Master.Name");
  form.form().editor()->menu(DataBegin);
  form.dialogs().answers() = {name};
  form.key('F', true);
  form.dialogs().shown.clear();
  return form.shown("Master.Name").rfind(name, 0) == 0;
}

// Ends the transaction of `invoice` as `ending` says; the log tells where it began and ended.
void endTransaction(Clerk& form, const ClerkLog& log, Phase& phase, const std::string& invoice,
                    Phase ending) {
  static const std::map<Phase, std::pair<const char*, const char*>> kButtons = {
      {Phase::kCommit, {"commit", "CommitButton"}},
      {Phase::kRollback, {"rollback", "RollBackButton"}},
      {Phase::kDelete, {"delete", "DeleteButton"}}};
  const auto& [word, button] = kButtons.at(ending);
  log.line(std::string("begin-") + word + " " + invoice);
  phase = ending;
  form.dialogs().answers() = {"Yes"};
  form.click(button);
  phase = Phase::kIdle;
  expectNoError(log, form, std::string(word) + " of " + invoice);
  if (!form.dialogs().answers().empty())
    unexpected(log, form, std::string("no question for ") + word);
  log.line(std::string("end-") + word + " " + invoice);
}

int edit(const host::StoreLocation& shared, const std::string& privateRoot, const std::string& user,
         unsigned seed, int count, const ClerkLog& log, const faults::KillPlan& plan) {
  Phase phase = Phase::kIdle;
  faults::KillSwitch kill{plan, &phase, &log, 0, 0};
  Clerk form(shared, privateRoot, user,
             faults::runningClerk([&](std::unique_ptr<host::TableStore> store, bool isPrivate) {
               return std::unique_ptr<host::TableStore>(
                   std::make_unique<faults::KillSwitchStore>(std::move(store), kill, isPrivate));
             }));
  std::mt19937 random(seed);
  form.key(VK_F9);
  struct Own {
    std::string invoice, name;
  };
  std::vector<Own> own;
  const std::string prefix = user + "-s" + std::to_string(seed) + "-";
  for (int step = 0; step < count; ++step) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", step);
    // A kill planned in a step: every second step is of that kind, so the kill comes soon.
    const bool planned = plan.nth > 0 && step % 2 == 1;
    Own* target = nullptr;
    if (!own.empty() && (random() % 100 < 40 || (planned && plan.phase == Phase::kChange)))
      target = &own[random() % own.size()];
    if (!target) {
      phase = Phase::kNew;
      own.push_back({"", prefix + number});
      own.back().invoice =
          newInvoice(form, log, own.back().name, 1 + static_cast<int>(random() % 2), random);
      target = &own.back();
    } else {
      if (!find(form, target->name) || form.shown("Master.InvoiceNumber") != target->invoice)
        unexpected(log, form, "invoice " + target->invoice + " not found by its name");
      phase = Phase::kChange;
      const std::string renamed = target->name.substr(0, prefix.size() + 3) + "r" + number;
      form.click("Master.Amount");
      form.key(VK_TAB, false, true);  // selects the whole name
      log.line("posting-name " + target->invoice + " " + renamed);
      form.type(renamed);
      expectNoError(log, form, "locking " + target->invoice);
      form.key(VK_F4);
      expectNoError(log, form, "posting name " + renamed);
      log.line("name " + target->invoice + " " + renamed);
      target->name = renamed;
      form.form().editor()->menu(DataEnd);
      form.key(VK_DOWN);
      const std::string description = renamed + "L";
      log.line("posting-line " + target->invoice + " " + description);
      enterLine(form, description, 7);
      expectNoError(log, form, "posting line " + description);
      log.line("line " + target->invoice + " " + description);
    }
    const bool plannedEnding =
        planned && (plan.phase == Phase::kCommit || plan.phase == Phase::kRollback ||
                    plan.phase == Phase::kDelete);
    const unsigned roll = random() % 100;
    const Phase ending = plannedEnding ? plan.phase
                         : roll < 50   ? Phase::kCommit
                         : roll < 75   ? Phase::kRollback
                                       : Phase::kDelete;
    const std::string invoice = target->invoice;
    endTransaction(form, log, phase, invoice, ending);
    if (ending == Phase::kDelete) {
      std::erase_if(own, [&](const Own& o) { return o.invoice == invoice; });
    } else if (ending == Phase::kRollback) {
      // A rollback of a new invoice removes it; of a changed one, restores its committed name.
      std::erase_if(own, [&](const Own& o) { return o.invoice == invoice; });
    }
  }
  if (!form.close()) unexpected(log, form, "close refused");
  log.line("done");
  return 0;
}

// Holds the marker of an invoice while this process holds its lock: O_EXCL fails when another
// process holds it too.
class HolderMarker {
 public:
  explicit HolderMarker(std::string path)
      : path_(std::move(path)), fd_(::open(path_.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644)) {}
  ~HolderMarker() { release(); }
  HolderMarker(const HolderMarker&) = delete;
  HolderMarker& operator=(const HolderMarker&) = delete;
  bool alone() const { return fd_ >= 0; }
  void release() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_;
};

int contend(const host::StoreLocation& shared, const std::string& privateRoot,
            const std::string& user, unsigned seed, int count, const ClerkLog& log,
            const std::string& markers) {
  // The marker of the invoice held lasts through its commit, to the moment the commit gives
  // the lock up: an overlap at any moment of the hold is seen.
  std::optional<HolderMarker> marker;
  Clerk form(shared, privateRoot, user,
             faults::runningClerk([&](std::unique_ptr<host::TableStore> store, bool isPrivate) {
               if (isPrivate) return store;
               return std::unique_ptr<host::TableStore>(std::make_unique<faults::LockReleaseStore>(
                   std::move(store), [&] { marker.reset(); }));
             }));
  std::mt19937 random(seed);
  form.key(VK_F9);
  int busy = 0;
  for (int round = 0; round < count;) {
    const int which = static_cast<int>(random() % 3);
    form.click("Master.Name");
    form.form().editor()->menu(DataBegin);
    for (int i = 0; i < which; ++i) form.key(VK_NEXT);
    const std::string invoice = form.shown("Master.InvoiceNumber");
    const std::string tag = user + "-" + std::to_string(round);
    form.click("Master.Amount");
    form.key(VK_TAB, false, true);
    form.type(tag);
    if (form.sawDialog("info Warning")) {
      // Another clerk holds it: the keystroke was refused; try again a moment later.
      form.key(VK_ESCAPE);
      form.key(VK_ESCAPE);
      form.dialogs().shown.clear();
      ++busy;
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
      continue;
    }
    expectNoError(log, form, "locking " + invoice);
    marker.emplace(markers + "/" + invoice);
    if (!marker->alone()) {
      log.line("two-holders " + invoice + " " + std::strerror(errno));
      return kTwoHolders;
    }
    form.key(VK_F4);
    form.form().editor()->menu(DataEnd);
    form.key(VK_DOWN);
    enterLine(form, tag, 1 + round);
    expectNoError(log, form, "adding line " + tag);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    form.dialogs().answers() = {"Yes"};
    form.click("CommitButton");
    expectNoError(log, form, "commit of " + invoice);
    if (marker) unexpected(log, form, "the commit of " + invoice + " left its lock record");
    log.line("committed " + invoice + " " + tag);
    ++round;
  }
  if (!form.close()) unexpected(log, form, "close refused");
  log.line("done busy " + std::to_string(busy));
  return 0;
}

int enter(const host::StoreLocation& shared, const std::string& privateRoot,
          const std::string& user, unsigned seed, int count, const ClerkLog& log) {
  Clerk form(shared, privateRoot, user, faults::runningClerk());
  std::mt19937 random(seed);
  form.key(VK_F9);
  for (int i = 0; i < count; ++i) {
    const std::string invoice = newInvoice(form, log, user + "-" + std::to_string(i), 1, random);
    form.dialogs().answers() = {"Yes"};
    form.click("CommitButton");
    expectNoError(log, form, "commit of " + invoice);
    log.line("committed " + invoice);
  }
  if (!form.close()) unexpected(log, form, "close refused");
  log.line("done");
  return 0;
}

std::optional<faults::KillPlan> killPlan(char** argv) {
  static const std::map<std::string, Phase> kPhases = {{"new", Phase::kNew},
                                                       {"change", Phase::kChange},
                                                       {"commit", Phase::kCommit},
                                                       {"rollback", Phase::kRollback},
                                                       {"delete", Phase::kDelete}};
  auto phase = kPhases.find(argv[0]);
  const std::string when = argv[2];
  if (phase == kPhases.end() || (when != "before" && when != "after")) return std::nullopt;
  return faults::KillPlan{
      phase->second, std::stoi(argv[1]),
      when == "before" ? faults::KillPlan::When::kBefore : faults::KillPlan::When::kAfter};
}

}  // namespace

int main(int argc, char** argv) {
  // Never outlive the test that started it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  alarm(300);
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: clerk edit|contend|enter SHARED PRIVATE_ROOT USER SEED COUNT LOG ...\n");
    return kUsage;
  }
  const std::string mode = argv[1], privateRoot = argv[3], user = argv[4];
  const host::StoreLocation shared = host::StoreLocation::fromText(argv[2]).asRole(user);
  const auto seed = static_cast<unsigned>(std::stoul(argv[5]));
  const int count = std::stoi(argv[6]);
  try {
    ClerkLog log(argv[7]);
    if (mode == "edit" && (argc == 8 || argc == 11)) {
      faults::KillPlan plan;
      if (argc == 11) {
        auto p = killPlan(argv + 8);
        if (!p) return kUsage;
        plan = *p;
      }
      return edit(shared, privateRoot, user, seed, count, log, plan);
    }
    if (mode == "contend" && argc == 9)
      return contend(shared, privateRoot, user, seed, count, log, argv[8]);
    if (mode == "enter" && argc == 8) return enter(shared, privateRoot, user, seed, count, log);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "clerk: %s\n", e.what());
    return kUnexpected;
  }
  return kUsage;
}
