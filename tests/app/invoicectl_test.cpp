// invoicectl run as a user runs it: its exit codes and what it prints.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/invoice_tables.h"
#include "host/session.h"
#include "host/store_factory.h"
#include "host/table.h"
#include "host/tcursor.h"
#include "tests/support/assert_ok.h"
#include "tests/support/run_program.h"
#include "tests/support/server_database.h"
#include "tests/support/store_kinds.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

struct Outcome {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

// Runs invoicectl with `args` and waits for it.
Outcome invoicectl(std::vector<std::string> args) {
  args.insert(args.begin(), INVOICECTL);
  testsupport::ProgramRun ran =
      testsupport::runProgram(std::move(args), testsupport::Streams::kStdoutAndStderr);
  return {ran.exitCode, std::move(ran.output)};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// invoicectl started with `args`, its standard output and error going to the file `output`
// (so that the C library buffers it as for any file); killed when the test is done with it.
class RunningInvoicectl {
 public:
  RunningInvoicectl(std::vector<std::string> args, const std::string& output) {
    args.insert(args.begin(), INVOICECTL);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningInvoicectl() { kill(); }
  RunningInvoicectl(const RunningInvoicectl&) = delete;
  RunningInvoicectl& operator=(const RunningInvoicectl&) = delete;

  bool started() const { return pid_ > 0; }
  // Sends `signal` and waits for the end; the wait status.
  int stop(int signal) {
    int status = 0;
    ::kill(pid_, signal);
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }
  // Ends it at once, as a kill from outside does: nothing of its own runs any more.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

// The same commands on each store: a directory, or a database of the test server (--store).
class InvoicectlStoreTest : public testsupport::OnEachStore {
 protected:
  InvoicectlStoreTest() {
    if (GetParam() == testsupport::StoreKind::kServer) server_.emplace();
  }
  // `command`, the store's arguments, then `rest`.
  Outcome run(const std::string& command, std::vector<std::string> rest = {}) {
    std::vector<std::string> args = {command};
    if (server_) {
      args.insert(args.end(), {"--store", server_->location().text});
    } else {
      args.push_back(dir_.sub("shared"));
    }
    args.insert(args.end(), rest.begin(), rest.end());
    return invoicectl(args);
  }

  testsupport::TempDir dir_;
  std::optional<testsupport::ServerDatabase> server_;
};

TEST_P(InvoicectlStoreTest, InitCheckAndASecondInit) {
  Outcome init = run("init");
  EXPECT_EQ(init.exitCode, 0) << init.output;
  Outcome check = run("check");
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_TRUE(contains(check.output, "All checks passed")) << check.output;
  Outcome again = run("init");
  EXPECT_EQ(again.exitCode, 1) << again.output;
  EXPECT_TRUE(contains(again.output, "already exists")) << again.output;
}

TEST_P(InvoicectlStoreTest, DemoDataIsListedAndPassesTheCheck) {
  ASSERT_EQ(run("init", {"--demo", "--counter", "1000", "--today", "2026-12-22"}).exitCode, 0);
  Outcome list = run("list");
  EXPECT_EQ(list.exitCode, 0) << list.output;
  // Dated nine days back from the date given.
  EXPECT_TRUE(contains(list.output, "Invoice 000000001000  Acme Hardware  $93.15  13-12-2026"))
      << list.output;
  Outcome check = run("check");
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_TRUE(contains(check.output, "4 invoices, 6 line items, counter at 1010")) << check.output;
  Outcome locks = run("locks");
  EXPECT_EQ(locks.exitCode, 0) << locks.output;
  EXPECT_TRUE(contains(locks.output, "No entity locks")) << locks.output;
}

TEST_P(InvoicectlStoreTest, AStoreWithNothingInstalledCannotBeRead) {
  for (const char* command : {"check", "locks", "list"}) {
    Outcome o = run(command);
    EXPECT_EQ(o.exitCode, 3) << command << ": " << o.output;
    EXPECT_TRUE(contains(o.output, "No tables are installed")) << o.output;
  }
}

// A run whose output goes to a file and that is killed during a long wait has already written
// every line it printed before the wait: what it prints goes out as it happens.
TEST_P(InvoicectlStoreTest, ARunKilledDuringAWaitHasWrittenEveryLineBeforeIt) {
  const std::string script = dir_.sub("commit_then_wait.txt");
  std::ofstream(script) << "init\ndemo\nas alice\nkey F9\ntype Changed\nkey Tab\n"
                           "answer Yes\nkey F9\nexpect mode browse\nwait 600000\n";
  std::vector<std::string> args = {"run", "--today", "2026-12-22", "--private-root",
                                   dir_.sub("private")};
  if (server_) {
    args.insert(args.end(), {"--store", server_->location().text});
  } else {
    args.insert(args.end(), {"--data", dir_.sub("shared")});
  }
  args.push_back(script);
  const std::string output = dir_.sub("output.txt");
  RunningInvoicectl running(args, output);
  ASSERT_TRUE(running.started());

  // The last line printed before the wait: the status line of browse mode after the commit.
  const std::string lastLine = "[alice] status: Browse mode: press F9 to edit\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!contains(fileText(output), lastLine) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  running.kill();

  const std::string written = fileText(output);
  EXPECT_TRUE(contains(written,
                       "[alice] question Confirmation: Commit these invoice changes? -> "
                       "Yes\n"))
      << written;
  EXPECT_TRUE(contains(written, lastLine)) << "the run wrote only:\n" << written;
  Outcome list = run("list");
  EXPECT_TRUE(contains(list.output, "Changed")) << list.output;
}

// A store of this version needs no upgrade; one of the version before the history gets its
// History table, once; one whose tables match no version is left as it is.
TEST_P(InvoicectlStoreTest, UpgradeLeavesACurrentStoreAndRefusesAnUnknownOne) {
  ASSERT_EQ(run("init").exitCode, 0);
  const Outcome current = run("upgrade");
  EXPECT_EQ(current.exitCode, 0) << current.output;
  EXPECT_TRUE(contains(current.output, "is at schema version 2")) << current.output;
  const host::StoreLocation where =
      server_ ? server_->location() : host::StoreLocation::directory(dir_.sub("shared"));
  auto dropTable = [&](const char* name) {
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> session,
                         host::Session::open(where, "", "admin"));
    host::Table table(*session);
    ASSERT_TRUE(table.attach(name) && table.deleteTable());
  };
  dropTable("History");
  const Outcome older = run("upgrade");
  EXPECT_EQ(older.exitCode, 0) << older.output;
  EXPECT_TRUE(contains(older.output, "from schema version 1 to 2:\n  added the History table"))
      << older.output;
  EXPECT_TRUE(contains(run("upgrade").output, "is at schema version 2"));
  dropTable("Entitylk");
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Outcome unknown = run("upgrade");
    EXPECT_EQ(unknown.exitCode, 1) << unknown.output;
    EXPECT_TRUE(contains(unknown.output,
                         "match no schema version of this program, and nothing "
                         "was changed: Table Entitylk is missing"))
        << unknown.output;
  }
}

// A store installed by schema version 1 (Entitylk without LockedSince, no History) is checked
// as sound and brought to version 2 in one step, its lock records kept, each with its time
// unknown; not while a form has the lock table open, whose locks would be lost.
TEST_P(InvoicectlStoreTest, UpgradeAddsTheLockTimeToAVersionOneStoreKeepingItsLocks) {
  ASSERT_EQ(run("init", {"--demo", "--today", "2026-12-22"}).exitCode, 0);
  const host::StoreLocation where =
      server_ ? server_->location() : host::StoreLocation::directory(dir_.sub("shared"));
  {
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::TableStore> store,
                         host::openStore(where, host::StoreOpen::kExisting));
    const std::string user = store->authenticatedUser().value_or("");
    const host::TableSchema v1 = data::entityLockSchemaV1();
    ASSERT_TRUE(store->dropTable(data::entityLockSchema()));
    ASSERT_TRUE(store->createTable(v1));
    ASSERT_TRUE(store->guardLockRecords(v1, "UserID"));
    ASSERT_TRUE(store->dropTable(data::historySchema()));
    ASSERT_TRUE(
        store->insert(v1, {host::Value::text("000000000001"), host::Value::text(user)}, nullptr));
  }
  const Outcome before = run("check");
  EXPECT_EQ(before.exitCode, 0) << before.output;
  {
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> form,
                         host::Session::open(where, "", "clerk"));
    host::TCursor locks(*form);
    ASSERT_TRUE(locks.open("Entitylk"));
    const Outcome refused = run("upgrade");
    EXPECT_EQ(refused.exitCode, 3) << refused.output;
    EXPECT_TRUE(contains(refused.output, "close every invoice form on it")) << refused.output;
  }
  const Outcome upgraded = run("upgrade");
  EXPECT_EQ(upgraded.exitCode, 0) << upgraded.output;
  EXPECT_TRUE(contains(upgraded.output, "from schema version 1 to 2")) << upgraded.output;
  EXPECT_TRUE(contains(upgraded.output, "since when each lock is held")) << upgraded.output;
  EXPECT_TRUE(contains(upgraded.output, "added the History table")) << upgraded.output;
  {
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::TableStore> store,
                         host::openStore(where, host::StoreOpen::kExisting));
    ASSERT_OK_AND_ASSIGN(std::optional<host::TableSchema> lockTable, store->findTable("Entitylk"));
    ASSERT_TRUE(lockTable);
    EXPECT_TRUE(lockTable->sameStructure(data::entityLockSchema()));
    std::vector<host::StoredRow> rows;
    ASSERT_TRUE(store->read(*lockTable, {}, host::Seek::kFirst, nullptr, 10, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].values[0].toString(), "000000000001");
    EXPECT_TRUE(rows[0].values[2].isBlank()) << "the time of a lock taken before is unknown";
    ASSERT_OK_AND_ASSIGN(std::optional<host::TableSchema> history, store->findTable("History"));
    EXPECT_TRUE(history && history->sameStructure(data::historySchema()));
  }
  const Outcome after = run("check");
  EXPECT_EQ(after.exitCode, 0) << after.output;
  const Outcome again = run("upgrade");
  EXPECT_TRUE(contains(again.output, "is at schema version 2")) << again.output;
}

// invoicectl history INVOICE: the entries newest first, values as the form shows them, or JSON;
// an invoice without any says so; a store without the table is refused, naming the upgrade.
TEST_P(InvoicectlStoreTest, HistoryPrintsAnInvoicesEntriesNewestFirst) {
  ASSERT_EQ(run("init", {"--demo", "--today", "2026-12-22"}).exitCode, 0);
  const std::string script = dir_.sub("commit-then-delete.txt");
  std::ofstream(script) << "as alice\nkey F9\ntype \"Acme Ltd\"\nanswer Yes\nclick CommitButton\n"
                           "answer Yes\nclick DeleteButton\nexpect history 1 2\n";
  std::vector<std::string> where = {dir_.sub("shared")};
  if (server_) where = {"--store", server_->location().text};
  std::vector<std::string> play = {"run", "--today", "2026-12-22"};
  if (server_)
    play.insert(play.end(), where.begin(), where.end());
  else
    play.insert(play.end(), {"--data", where.front()});
  play.push_back(script);
  const Outcome played = invoicectl(play);
  ASSERT_EQ(played.exitCode, 0) << played.output;
  auto history = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "history");
    args.insert(args.end(), where.begin(), where.end());
    return invoicectl(args);
  };

  const Outcome text = history({"1"});
  EXPECT_EQ(text.exitCode, 0) << text.output;
  const std::size_t deleted = text.output.find(": Delete by alice");
  const std::size_t committed = text.output.find(": Commit by alice");
  EXPECT_TRUE(deleted != std::string::npos && committed != std::string::npos && deleted < committed)
      << text.output;
  EXPECT_TRUE(contains(text.output, "    Invoice: Name Acme Hardware -> Acme Ltd\n"))
      << text.output;
  EXPECT_TRUE(contains(text.output, "Line 2 (item 000000000003) removed: SequenceNumber 2, "))
      << text.output;

  const Outcome json = history({"000000000001", "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.output;
  EXPECT_EQ(json.output.rfind("[\n {\"invoice\": \"000000000001\", \"entry\": 2, \"step\": "
                              "\"Delete\"",
                              0),
            0u)
      << json.output;
  EXPECT_TRUE(contains(json.output,
                       "{\"record\": \"Invoice\", \"field\": \"Amount\", "
                       "\"change\": \"Removed\", \"old\": 93.15, \"new\": null}"))
      << json.output;

  const Outcome none = history({"5"});
  EXPECT_EQ(none.exitCode, 0) << none.output;
  EXPECT_TRUE(contains(none.output, "Invoice 000000000005 has no history")) << none.output;
  EXPECT_EQ(history({"5", "--json"}).output, "[]\n");
  EXPECT_EQ(history({"1x"}).exitCode, 2);
  EXPECT_EQ(history({"1234567890123"}).exitCode, 2);

  {
    ASSERT_OK_AND_ASSIGN(
        const std::unique_ptr<host::Session> session,
        host::Session::open(
            server_ ? server_->location() : host::StoreLocation::directory(dir_.sub("shared")), "",
            "admin"));
    host::Table table(*session);
    ASSERT_TRUE(table.attach("History") && table.deleteTable());
  }
  const Outcome older = history({"1"});
  EXPECT_EQ(older.exitCode, 1) << older.output;
  EXPECT_TRUE(contains(older.output, "invoicectl upgrade adds it")) << older.output;
}

INVOICEFORM_ON_EACH_STORE(InvoicectlStoreTest);

TEST(InvoicectlTest, AFailedConnectionIsReportedWithoutTheConnectionString) {
  const std::string conninfo =
      testsupport::ServerDatabase::adminConnInfo() + " user=nosuchclerk password=s3cret-word";
  for (const char* command : {"check", "locks", "list", "init"}) {
    Outcome o = invoicectl({command, "--store", conninfo});
    EXPECT_EQ(o.exitCode, 3) << command << ": " << o.output;
    EXPECT_TRUE(contains(o.output, "Cannot connect to the database server")) << o.output;
    EXPECT_TRUE(contains(o.output, "nosuchclerk")) << o.output;
    EXPECT_FALSE(contains(o.output, "s3cret")) << o.output;
  }
}

// The client library's complaints about a malformed connection string quote the string: no
// part of its password may reach the output.
TEST(InvoicectlTest, AMalformedConnectionStringIsNotEchoed) {
  const char* malformed[] = {
      "postgresql://alice:SECRET3%zz@127.0.0.1/invoices",  // a bad percent-encoding
      "postgresql://alice:SECRET4@[::1/invoices",          // an unclosed IPv6 host
      "host=127.0.0.1 password='SECRET5 user=alice",       // an unclosed quote
  };
  for (const char* conninfo : malformed) {
    Outcome o = invoicectl({"check", "--store", conninfo});
    EXPECT_EQ(o.exitCode, 3) << conninfo << ": " << o.output;
    EXPECT_TRUE(contains(o.output, "the connection string is not valid")) << o.output;
    EXPECT_FALSE(contains(o.output, "SECRET")) << o.output;
  }
}

TEST(InvoicectlTest, DirAndStoreTogetherOrNeitherIsABadCommandLine) {
  testsupport::TempDir dir;
  EXPECT_EQ(invoicectl({"check", dir.path(), "--store", "host=db1"}).exitCode, 2);
  EXPECT_EQ(invoicectl({"init"}).exitCode, 2);
  EXPECT_EQ(invoicectl({"run", "--data", dir.path(), "--store", "host=db1", "x.txt"}).exitCode, 2);
}

TEST(InvoicectlTest, DataNamesTheSharedDirectoryOnEveryCommandAsRunTakesIt) {
  testsupport::TempDir dir;
  const std::string shared = dir.sub("shared");
  ASSERT_EQ(invoicectl({"init", "--data", shared, "--demo", "--today", "2026-12-22"}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    const char* shows;
  };
  for (const Case& c :
       {Case{{"check"}, "4 invoices, 6 line items"}, Case{{"locks"}, "No entity locks"},
        Case{{"list"}, "Acme Hardware"}, Case{{"history", "1"}, "has no history"},
        Case{{"export", "--json"}, "Acme Hardware"}, Case{{"demo"}, "Acme Hardware"}}) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--data", shared});
    SCOPED_TRACE(args.front());
    const Outcome o = invoicectl(args);
    EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_TRUE(contains(o.output, c.shows)) << o.output;
    args.push_back(shared);  // DIR as well: two directories for one
    EXPECT_EQ(invoicectl(args).exitCode, 2);
  }
  EXPECT_EQ(invoicectl({"check", "--data", shared, "--store", "host=db1"}).exitCode, 2);
}

TEST(InvoicectlTest, ExitCodesForRefusalsStoreFailuresAndBadCommandLines) {
  testsupport::TempDir dir;
  EXPECT_EQ(invoicectl({"init", dir.sub("a"), "--counter", "0"}).exitCode, 1);
  EXPECT_EQ(invoicectl({"check", dir.sub("nothing-installed")}).exitCode, 3);
  EXPECT_EQ(invoicectl({"list", dir.sub("nothing-installed")}).exitCode, 3);
  EXPECT_EQ(invoicectl({}).exitCode, 2);
  EXPECT_EQ(invoicectl({"frobnicate"}).exitCode, 2);
  for (const char* sub : {"init", "demo"}) {
    const Outcome bad = invoicectl({sub, dir.sub(sub), "--today", "2026-13-01"});
    EXPECT_EQ(bad.exitCode, 2) << sub << ": " << bad.output;
    EXPECT_TRUE(contains(bad.output, "--today wants a date as YYYY-MM-DD")) << bad.output;
  }
}

// Sets an environment variable, which the programs the test starts inherit, for the life of
// the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A run that made its own directories and is ended by SIGTERM or SIGINT while it waits removes
// them, and ends by that signal.
TEST(InvoicectlTest, ARunEndedBySigtermOrSigintRemovesTheDirectoriesItMade) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    testsupport::TempDir dir;
    const std::string tmp = dir.sub("tmp");
    std::filesystem::create_directories(tmp);
    const std::string script = dir.sub("wait.txt");
    std::ofstream(script) << "init\ndemo\nas alice\nkey F9\nwait 600000\n";
    const ScopedEnv tmpdir("TMPDIR", tmp);
    const std::string output = dir.sub("output.txt");
    RunningInvoicectl running({"run", "--today", "2026-12-22", script}, output);
    ASSERT_TRUE(running.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!contains(fileText(output), "[alice] status:") &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(tmp), {}), 2)
        << "the run's data and private directories: " << fileText(output);
    const int status = running.stop(signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp), {}), 0);
  }
}

TEST(InvoicectlTest, CheckLocksAndListWithoutADirectoryReadTheDefaultOneTheirHelpNames) {
  testsupport::TempDir dir;
  const ScopedEnv dataHome("XDG_DATA_HOME", dir.path());
  const std::string shared = dir.path() + "/invoiceform/shared";
  ASSERT_EQ(invoicectl({"init", shared, "--demo", "--today", "2026-12-22"}).exitCode, 0);
  struct Case {
    const char* command;
    const char* shows;
  };
  for (const Case& c : {Case{"check", "4 invoices, 6 line items"}, Case{"locks", "No entity locks"},
                        Case{"list", "Acme Hardware"}}) {
    SCOPED_TRACE(c.command);
    const Outcome o = invoicectl({c.command});
    EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_TRUE(contains(o.output, c.shows)) << o.output;
    const Outcome help = invoicectl({c.command, "--help"});
    EXPECT_TRUE(contains(help.output, "default " + shared)) << help.output;
  }
}

TEST(InvoicectlTest, VersionNamesTheProgramsAndTheStoreSchemasVersion) {
  const Outcome version = invoicectl({"--version"});
  EXPECT_EQ(version.exitCode, 0) << version.output;
  EXPECT_EQ(version.output,
            std::string("invoicectl ") + PROJECT_VERSION + ", store schema version 2\n");
}

TEST(InvoicectlTest, HelpOfEachSubcommandExitsZero) {
  for (const char* sub :
       {"init", "check", "locks", "list", "demo", "backup", "export", "upgrade"}) {
    SCOPED_TRACE(sub);
    Outcome help = invoicectl({sub, "--help"});
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_TRUE(contains(help.output, sub)) << help.output;
  }
  EXPECT_EQ(invoicectl({"--help"}).exitCode, 0);
}

}  // namespace
