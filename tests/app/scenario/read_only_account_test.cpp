// A clerk whose account may only read the store (the embedded store's files are not writable
// for it; on the server, a role with the right to read alone) browses as any clerk, and is told
// once that the store is read-only for this user: the first change refused shows it in a
// dialog, every later one on the status line, and nothing is written.
//
// On the embedded store, root may write any file: run as root, the clerk's run is a child
// process that gives up root for a throwaway user id; run as any other user, the files' modes
// alone keep the clerk out.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <variant>

#include "app/logic/install_logic.h"
#include "app/scenario/runner.h"
#include "app/scenario/script.h"
#include "tests/support/invoice_form.h"
#include "tests/support/other_account.h"
#include "tests/support/server_database.h"
#include "tests/support/store_kinds.h"
#include "tests/support/temp_dir.h"

namespace scenario {
namespace {

// Whether the forms run the invoice logic or the host's own responses alone: the host's
// services tell the store's refusal once either way.
enum class Logic { kInvoice, kHostOnly };

// The first refusal is a change to the invoice shown (refused when its lock is asked for, or,
// on the server and without the invoice logic's lock record, when it is posted); the next keys
// and posts would change it again, and, with the invoice logic, a new invoice needs a key from
// the counter: each is refused without a dialog (a counter the store refuses is no counter
// held by another clerk: no retries, no question). Browsing goes on.
std::string scriptFor(Logic logic) {
  return std::string(
             "as reporter\n"
             "key F9\n"
             "type X\n"
             "key Tab\n"
             "menu Post\n"
             "expect dialog Error \"read-only for this user\"\n"
             "click Master.Name\n"
             "type Y\n"
             "menu Post\n"
             "click Master.Name\n"
             "type Z\n"
             "menu Post\n"
             "expect no-dialog\n"
             "expect status \"read-only for this user\"\n") +
         (logic == Logic::kHostOnly ? ""
                                    : "menu Insert\n"
                                      "click Master.Name\n"
                                      "type Zed\n"
                                      "key Tab\n"
                                      "type 10\n"
                                      "key F4\n"
                                      "expect no-dialog\n"
                                      "expect status \"read-only for this user\"\n") +
         "key Esc\n"
         "key F9\n"
         "expect mode browse\n"
         "menu Next\n"
         "expect value Master.Name \"Bakker & Sons\"\n"
         "menu First\n"
         "expect value Master.Name \"Acme Hardware\"\n"
         "expect count Entitylk 0\n"
         "expect count MASTER.DB 4\n"
         "expect no-dialog\n";
}

// Plays the script for `logic` on `options`'s store; its status, and what it printed in `out`.
int play(const RunOptions& options, Logic logic, std::string& out) {
  auto script = parseScript(scriptFor(logic), "read-only.txt");
  if (!std::holds_alternative<Script>(script)) {
    out = "the script does not parse";
    return -1;
  }
  std::ostringstream printed;
  Runner runner(options, printed);
  const int status = runner.play(std::get<Script>(script));
  out = printed.str();
  return status;
}

// Every file of `dir`, and `dir` itself, with `fileMode` and `dirMode`.
void setModes(const std::string& dir, std::filesystem::perms fileMode,
              std::filesystem::perms dirMode) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) fs::permissions(e.path(), fileMode);
  fs::permissions(dir, dirMode);
}

struct Case {
  testsupport::StoreKind store;
  Logic logic;
};

void PrintTo(const Case& c, std::ostream* os) {
  testsupport::PrintTo(c.store, os);
  *os << (c.logic == Logic::kInvoice ? ", invoice logic" : ", host alone");
}

class ReadOnlyAccountTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReadOnlyAccountTest, BrowsesAndIsToldOnceThatTheStoreIsReadOnly) {
  namespace fs = std::filesystem;
  testsupport::TempDir dir;
  RunOptions options;
  const Case& c = GetParam();
  if (c.logic == Logic::kInvoice) options.installLogic = app::logic::installInvoiceLogic;
  options.today = host::Date::fromYmd(2026, 12, 22);
  options.privateRoot = dir.sub("private");
  std::string out;
  int status = -1;
  if (c.store == testsupport::StoreKind::kServer) {
    // The role is a member of the readers' group role that init grants the right to read.
    testsupport::ServerDatabase database;
    testsupport::installInvoiceTables(database.location(), true);
    options.server = database.location().text;
    status = play(options, c.logic, out);
  } else {
    options.dataDir = dir.sub("shared");
    fs::create_directory(options.dataDir);
    testsupport::installInvoiceTables(options.dataDir, true);
    fs::create_directory(options.privateRoot);
    fs::permissions(options.privateRoot, fs::perms::all);
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::perms readable =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms searchable =
        readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    setModes(options.dataDir, readable, searchable);
    const auto work = [&](std::string& printed) { return play(options, c.logic, printed); };
    status = ::geteuid() == 0 ? testsupport::asOtherAccount(work, out) : work(out);
    setModes(options.dataDir, readable | fs::perms::owner_write,
             searchable | fs::perms::owner_write);
  }
  EXPECT_EQ(status, kRunOk) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOnlyAccountTest,
    ::testing::Values(Case{testsupport::StoreKind::kEmbedded, Logic::kInvoice},
                      Case{testsupport::StoreKind::kServer, Logic::kInvoice},
                      Case{testsupport::StoreKind::kEmbedded, Logic::kHostOnly},
                      Case{testsupport::StoreKind::kServer, Logic::kHostOnly}),
    [](const ::testing::TestParamInfo<Case>& info) {
      return std::string(info.param.store == testsupport::StoreKind::kEmbedded ? "Embedded"
                                                                               : "Server") +
             (info.param.logic == Logic::kInvoice ? "InvoiceLogic" : "HostAlone");
    });

}  // namespace
}  // namespace scenario
