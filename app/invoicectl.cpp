// invoicectl: installs, checks and shows the shared invoice tables outside the form.

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "app/admin.h"
#include "app/default_dirs.h"
#include "app/exit_codes.h"
#include "app/group_store.h"
#include "app/history_text.h"
#include "app/invoice_export.h"
#include "app/logic/install_logic.h"
#include "app/progress_line.h"
#include "app/removed_on_signal.h"
#include "app/scenario/runner.h"
#include "app/store_schema.h"
#include "app/version.h"
#include "host/env.h"
#include "host/store_factory.h"
#include "layout/invoice_layout.h"

namespace {

using app::defaultDataDir;
using app::kExitOk;
using app::kExitProblems;
using app::kExitStore;
using app::kExitUsage;

// Hands `code` back after printing, so a command can report an error and leave in one return
// statement. Messages go to standard error and stay out of redirected output.
int fail(const host::Status& s, int code) {
  std::cerr << "invoicectl: " << s.message() << '\n';
  return code;
}

// Where a command works: the directory DIR, or the server of --store (never both).
struct Where {
  std::string dir;
  std::string server;
  // Kept apart from `server`, so that the choice of a server does not rest on the text being
  // non-empty.
  bool hasServer = false;
  host::StoreLocation location() const {
    return hasServer ? host::StoreLocation::server(server) : host::StoreLocation::directory(dir);
  }
};

// Whether a subcommand given neither DIR nor --store works on the default shared directory.
enum class NoWhere { kRefused, kDefaultDirectory };

// DIR and --store on a subcommand; at most one of them may be given, and one must be unless
// `none` is kDefaultDirectory.
void addWhere(CLI::App* command, Where& where, NoWhere none = NoWhere::kRefused) {
  const std::string dirHelp =
      none == NoWhere::kDefaultDirectory
          ? "shared directory (the embedded store); default " + defaultDataDir()
          : std::string("shared directory (the embedded store)");
  auto* dir = command->add_option("DIR", where.dir, dirHelp);
  // The same as DIR, under the name `run` gives it, so one command line's habit serves all.
  auto* data = command->add_option("--data", where.dir, "the shared directory, as DIR");
  // DIR and --data write the same field, so giving both would let one silently replace the other.
  // With the two exclusions below, at most one of the three options gets through.
  data->excludes(dir);
  // A function rather than a plain option, so that the text and hasServer are set together. It
  // holds `where` by reference, which must therefore outlive the parse.
  auto* store = command->add_option_function<std::string>(
      "--store",
      [&where](const std::string& conninfo) {
        where.server = conninfo;
        where.hasServer = true;
      },
      "a PostgreSQL server's connection string (postgresql://... or keyword=value); the "
      "password, if any, comes from the client library's own mechanisms");
  dir->excludes(store);
  data->excludes(store);
  // Runs once the subcommand's options are parsed, so it sees what was given. An empty DIR counts
  // as none. The RequiredError is a parse error like those CLI11 throws itself, so main answers it
  // with kExitUsage.
  command->callback([&where, none] {
    if (!where.dir.empty() || where.hasServer) return;
    if (none == NoWhere::kRefused) throw CLI::RequiredError("DIR, --data or --store");
    where.dir = defaultDataDir();
  });
}

// Answers an exit code, not a Status: anything but kExitOk means that the error is already printed
// and `session` was not set. Callers therefore just pass the code on. The session runs under the
// user name that the system environment gives.
int openSession(const host::StoreLocation& where, std::unique_ptr<host::Session>& session) {
  host::StatusOr<std::unique_ptr<host::Session>> opened =
      host::Session::open(where, "", host::makeSystemEnv()->userName());
  if (!opened) return fail(opened.status(), kExitStore);
  session = std::move(opened).value();
  return kExitOk;
}

// The date a --today option gives, YYYY-MM-DD; "" gives none (the clock's date is taken). False,
// with a message, for any other text.
bool parseToday(const std::string& text, std::optional<host::Date>& out) {
  // Leaves `out` as it was, so a caller must start with it empty for "no date given".
  if (text.empty()) return true;
  out = host::Date::parseIso(text);
  if (!out) std::cerr << "invoicectl: --today wants a date as YYYY-MM-DD, not " << text << '\n';
  return out.has_value();
}

// The demo invoices are dated back from `today`, or from the clock's date when none is given.
int runInit(const host::StoreLocation& dir, double counter, bool demo,
            std::optional<host::Date> today) {
  // A server has no directory to make or to share, so both directory steps below are skipped for
  // it.
  const bool inDirectory = dir.kind == host::StoreLocation::Kind::kDirectory;
  // The default store under the account's home is the account's own; a store for a group is
  // set up in a directory of its own (init DIR).
  const bool ownStore = inDirectory && dir.text == defaultDataDir();
  // The directory comes before the install, so that the store's files are made in one that already
  // has its final mode.
  if (inDirectory) {
    const host::Status s =
        ownStore ? app::makeOwnDirectory(dir.text) : app::makeGroupDirectory(dir.text);
    if (!s) return fail(s, kExitStore);
  }
  std::vector<std::string> leftToRun;
  if (host::Status s = app::installTables(dir, counter, &leftToRun); !s) {
    // A table that is already there or a value that does not fit is a refused request (1); other
    // failures are the store's (3).
    return fail(s, s.code() == host::kTableExists || s.code() == host::kValueDoesNotFit
                       ? kExitProblems
                       : kExitStore);
  }
  // Comes after the install because it changes the mode of files that the install makes. The
  // account's own store is left out and stays private.
  if (inDirectory && !ownStore) {
    const host::StatusOr<std::vector<std::string>> warnings = app::shareStoreWithGroup(dir.text);
    if (!warnings) return fail(warnings.status(), kExitStore);
    for (const std::string& warning : *warnings)
      std::cerr << "invoicectl: warning: " << warning << '\n';
  }
  std::cout << "Installed MASTER.DB, DETAIL.DB, Sequence, Entitylk and History in "
            << dir.describe() << '\n';
  // Statements left over do not fail the command: the tables are installed, and only the roles
  // wait for someone with the rights.
  if (!leftToRun.empty()) {
    std::cout << "The clerks' and readers' roles need an administrator (a role that may create "
                 "roles, or the database's owner) to run:\n";
    for (const std::string& statement : leftToRun) std::cout << "    " << statement << '\n';
  }
  if (!demo) return kExitOk;
  // The demo invoices go in through a session of their own, opened once the tables exist. If this
  // part fails, the installed tables stay, and the exit code is 3 all the same.
  std::unique_ptr<host::Session> session;
  if (int rc = openSession(dir, session)) return rc;
  if (host::Status s =
          app::addDemoInvoices(*session, today ? *today : host::makeSystemEnv()->today());
      !s)
    return fail(s, kExitStore);
  std::cout << "Added demo invoices\n";
  return kExitOk;
}

// A stale lock whose invoice was deleted reads "stale, of an invoice that no longer exists"; a
// held one on an existing invoice just "held".
std::string lockState(const app::EntityLockInfo& lock) {
  return std::string(lock.held ? "held" : "stale") +
         (lock.invoiceExists ? "" : ", of an invoice that no longer exists");
}

// Tells two failures apart: a check that could not be carried out gives kExitStore, one that ran
// and found problems gives kExitProblems.
int runCheck(const host::StoreLocation& dir) {
  std::unique_ptr<host::Session> session;
  if (int rc = openSession(dir, session)) return rc;
  // The lambda limits the progress line's life to the check itself, so it is gone before the
  // report or an error is printed.
  host::StatusOr<app::CheckReport> checked = [&] {
    app::ProgressLine progress(std::cerr, app::progressOutputOfStderr());
    return app::checkTables(*session, &progress);
  }();
  if (!checked) return fail(checked.status(), kExitStore);
  const app::CheckReport& report = *checked;
  std::cout << app::counted(report.invoices, "invoice", "invoices") << ", "
            << app::counted(report.lineItems, "line item", "line items") << ", counter at "
            << static_cast<long long>(report.counter) << '\n';
  for (const app::EntityLockInfo& lock : report.locks) {
    // The hint about --remove-stale shows only when the lock is stale and its invoice is gone; a
    // stale lock on an existing invoice is listed without it.
    std::cout << "entity lock " << lock.invoice << " by " << lock.user << ": " << lockState(lock)
              << (lock.held || lock.invoiceExists ? ""
                                                  : " (invoicectl locks --remove-stale removes it)")
              << '\n';
  }
  for (const std::string& problem : report.problems) std::cout << "PROBLEM: " << problem << '\n';
  std::cout << (report.ok() ? "All checks passed\n"
                            : std::to_string(report.problemCount()) + " problem(s) found\n");
  // The exit code follows report.ok() alone; the locks listed above do not enter into it here.
  return report.ok() ? kExitOk : kExitProblems;
}

int runLocks(const host::StoreLocation& dir, bool removeStale) {
  std::unique_ptr<host::Session> session;
  if (int rc = openSession(dir, session)) return rc;
  // Removal comes first and the locks are read afresh afterwards, so the list below shows what is
  // left, including locks that were kept.
  if (removeStale) {
    const host::StatusOr<app::StaleLockRemoval> stale =
        app::removeStaleLocks(*session, host::makeSystemEnv()->now());
    if (!stale) return fail(stale.status(), kExitStore);
    for (const app::EntityLockInfo& lock : stale->removed)
      std::cout << "removed the stale lock of " << lock.invoice << " by " << lock.user << '\n';
    // A lock taken over between being found stale and being removed has a new holder; keeping it
    // is no error and does not change the exit code.
    for (const app::EntityLockInfo& lock : stale->kept)
      std::cout << "kept the lock of " << lock.invoice << ": taken over meanwhile\n";
    std::cout << stale->removed.size() << " stale lock(s) removed\n";
  }
  const host::StatusOr<std::vector<app::EntityLockInfo>> locks = app::listEntityLocks(*session);
  if (!locks) return fail(locks.status(), kExitStore);
  if (locks->empty()) std::cout << "No entity locks\n";
  for (const app::EntityLockInfo& lock : *locks)
    std::cout << lock.invoice << "  " << lock.user << "  " << lockState(lock) << '\n';
  return kExitOk;
}

// Formats by the system locale, so the same store can print differently under another account; a
// program that reads the invoices is better served by export.
int runList(const host::StoreLocation& dir) {
  std::unique_ptr<host::Session> session;
  if (int rc = openSession(dir, session)) return rc;
  if (host::Status s =
          app::printInvoices(*session, host::form::RegionalSettings::fromSystemLocale(), std::cout);
      !s)
    return fail(s, kExitStore);
  return kExitOk;
}

// The copy goes into a directory of this account's own: it holds every invoice.
int runBackup(const host::StoreLocation& from, const std::string& destination) {
  // Refused before anything is made at the destination.
  if (from.kind != host::StoreLocation::Kind::kDirectory) {
    std::cerr << "invoicectl: a server store is backed up by the server's own tools: pg_dump "
                 "--format=custom --file=invoices.dump followed by its connection string (see "
                 "the README)\n";
    return kExitUsage;
  }
  // Only directories made here become private: a destination that already exists keeps its mode.
  if (host::Status s = app::makeOwnDirectory(destination); !s) return fail(s, kExitStore);
  // As in runCheck, the lambda ends the progress line before the outcome is printed.
  const host::Status s = [&] {
    app::ProgressLine progress(std::cerr, app::progressOutputOfStderr());
    progress.phase("copying the store in " + from.text);
    return host::copyDirectoryStore(from.text, destination, [&](long long done, long long total) {
      progress.update("copying pages", done, total);
    });
  }();
  // A destination that already holds a store is a refused request (1), not a store failure (3).
  if (!s) return fail(s, s.code() == host::kTableExists ? kExitProblems : kExitStore);
  std::cout << "Copied the store in " << from.text << " to " << destination << "; invoicectl check "
            << destination << " checks the copy\n";
  return kExitOk;
}

// The options of export as typed. The dates stay text until runExport parses them, so that a bad
// one can be reported under its option's name.
struct ExportRequest {
  bool json = false;
  std::string from, to;
  std::string locale;  // "" for the clerk's own
};

int runExport(const host::StoreLocation& where, const ExportRequest& request) {
  app::InvoiceDates dates;
  // The tuples hold pointers, so a parsed date lands in `dates` itself. Both options are checked
  // before the session is opened, and a mistyped date therefore never touches the store.
  for (auto [text, date, option] : {std::tuple{&request.from, &dates.from, "--from"},
                                    std::tuple{&request.to, &dates.to, "--to"}}) {
    // An option left out leaves its end of the range open.
    if (text->empty()) continue;
    *date = host::Date::parseIso(*text);
    if (!*date) {
      std::cerr << "invoicectl: " << option << " wants a date as YYYY-MM-DD, not " << *text << '\n';
      return kExitUsage;
    }
  }
  std::unique_ptr<host::Session> session;
  if (int rc = openSession(where, session)) return rc;
  app::ProgressLine progress(std::cerr, app::progressOutputOfStderr());
  progress.phase("exporting the invoices");
  // The last count the export reported, kept for the closing progress message.
  std::int64_t read = 0;
  // The export calls this after every 1000 invoices and once more at its end, so 2500 invoices
  // give 1000, 2000 and 2500, and `read` is exact when the export succeeds.
  const app::ExportProgress onProgress = [&](std::int64_t done, std::int64_t total) {
    read = done;
    progress.update("reading invoices", done, total);
  };
  // The data goes to standard output and the progress to standard error, so a redirected export
  // holds data only. The locale matters to CSV alone; the JSON writer takes no settings.
  const host::Status s =
      request.json ? app::exportJson(*session, dates, std::cout, onProgress)
                   : app::exportCsv(*session, dates,
                                    host::form::RegionalSettings::fromLocale(request.locale),
                                    std::cout, onProgress);
  // Counts invoices read, whatever their dates, so with --from or --to it can be more than were
  // written.
  if (s) progress.phase("read " + app::counted(read, "invoice", "invoices"));
  // Flushed before the stream is tested: on a full disk, say, buffered output may fail only when
  // it is really written, and a cut-off export would otherwise end with success.
  std::cout.flush();
  // Comes before the test of the stream, so a store error is the one reported when both went
  // wrong.
  if (!s) return fail(s, kExitStore);
  if (!std::cout) {
    std::cerr << "invoicectl: the export could not be written out in full\n";
    return kExitStore;
  }
  return kExitOk;
}

// Nothing is changed unless the store's version is known and older than this program's.
int runUpgrade(const host::StoreLocation& where) {
  // The store's own layout is brought up to date first, then the tables in it. The answer is the
  // layout it came from, or 0 when there was nothing to do.
  const host::StatusOr<int> upgraded = app::upgradeStoreLayout(where);
  if (!upgraded) return fail(upgraded.status(), kExitStore);
  const int layout = *upgraded;
  if (layout != 0)
    std::cout << "The store's own bookkeeping in " << where.describe()
              << " was brought up to date from the layout of an earlier version (" << layout
              << ")\n";
  // upgradeStore sets this to the version it found: 0 when it matches none, this program's own
  // when there is nothing to do, otherwise the older one it upgraded from. The three cases are
  // told apart in that order below.
  int version = 0;
  std::vector<std::string> leftToRun;
  app::MissingFromSchema added;
  if (host::Status s = app::upgradeStore(where, version, added, &leftToRun); !s)
    return fail(s, kExitStore);
  // The store is opened again here only to learn `why` its tables match no version, for the
  // message.
  if (version == 0) {
    std::unique_ptr<host::Session> session;
    if (int rc = openSession(where, session)) return rc;
    std::string why;
    if (host::Status s = app::storeSchemaVersion(session->sharedStore(), version, why); !s)
      return fail(s, kExitStore);
    std::cout << "The tables in " << where.describe()
              << " match no schema version of this program, and nothing was changed: " << why
              << ". invoicectl check names every problem.\n";
    return kExitProblems;
  }
  if (version == app::kStoreSchemaVersion) {
    std::cout << "The store in " << where.describe() << " is at schema version " << version
              << ", the one invoicectl " << app::kProgramVersion << " uses: nothing to upgrade\n";
    return kExitOk;
  }
  // Reached only when an older version was found and upgraded. The lines below name just what that
  // store lacked, as `added` tells.
  std::cout << "Upgraded the store in " << where.describe() << " from schema version " << version
            << " to " << app::kStoreSchemaVersion << ":\n";
  if (added.lockTime)
    std::cout << "  Entitylk keeps since when each lock is held (the locks already there name no "
                 "time)\n";
  if (added.history)
    std::cout << "  added the History table: the forms record each invoice's history from here "
                 "on\n";
  // As with init, statements left for an administrator are only printed; the exit code stays 0.
  for (const std::string& statement : leftToRun)
    std::cout << "Left for an administrator to run: " << statement << '\n';
  return kExitOk;
}

// An invoice number as typed: its 12 digits, or its number without the leading zeros.
bool parseInvoiceNumber(const std::string& text, std::string& out) {
  // The length limit also guards the padding below: 12 - text.size() is unsigned and would wrap
  // round for a longer text.
  if (text.empty() || text.size() > 12 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    std::cerr << "invoicectl: INVOICE is an invoice number of up to 12 digits, not " << text
              << '\n';
    return false;
  }
  // Pads on the left to the stored width: 42 becomes 000000000042.
  out = std::string(12 - text.size(), '0') + text;
  return true;
}

int runHistory(const host::StoreLocation& where, const std::string& number, bool json) {
  std::string invoice;
  // Checked before the session is opened, so a mistyped number is a usage error even when the
  // store cannot be reached.
  if (!parseInvoiceNumber(number, invoice)) return kExitUsage;
  std::unique_ptr<host::Session> session;
  if (int rc = openSession(where, session)) return rc;
  std::vector<data::HistoryEntry> entries;
  // A missing table gives 1, because the store itself did open; other read failures give 3.
  if (host::Status s = data::readInvoiceHistory(session->sharedStore(), invoice, entries); !s)
    return fail(s, s.code() == host::kNoSuchTable ? kExitProblems : kExitStore);
  // Comes before the test for no entries, so that a tool gets an empty array, not a sentence, for
  // an invoice without history.
  if (json) {
    app::writeHistoryJson(std::cout, entries);
  } else if (entries.empty()) {
    std::cout << "Invoice " << invoice << " has no history\n";
  } else {
    std::cout << "History of invoice " << invoice << ", newest first:\n";
    const host::form::RegionalSettings settings = host::form::RegionalSettings::fromSystemLocale();
    // Built from the form's own design, so an amount or a date reads here as it does in the
    // window.
    const app::ShownValue shown = app::shownByDesign(layout::invoiceFormSpec(), settings);
    const std::unique_ptr<host::Env> env = host::makeSystemEnv();
    for (const std::string& line :
         app::historyLines(entries, shown, app::shownInLocalTime(*env, settings)))
      std::cout << line << '\n';
  }
  // Flushed so that output that cannot be written shows in the exit code instead of being lost at
  // exit.
  std::cout.flush();
  return std::cout ? kExitOk : kExitStore;
}

// Shows the invoices and locks of a store, installing it with demo data first when there is none
// to open.
int runDemo(const std::string& dir, std::optional<host::Date> today) {
  // The store is closed again at once: the install below opens its own.
  const bool installed =
      host::openStore(host::StoreLocation::directory(dir), host::StoreOpen::kExisting).isOk();
  // Any failure to open counts as not installed. runInit then meets the cause itself, and its
  // error and exit code are what the user sees.
  if (!installed) {
    // The counter starts at 1. `today` matters on this path only: tables that are already there
    // are shown as they are.
    if (int rc = runInit(host::StoreLocation::directory(dir), 1, true, today)) return rc;
  } else {
    std::cout << "Using the tables in " << dir << '\n';
  }
  std::cout << '\n';
  if (int rc = runList(host::StoreLocation::directory(dir))) return rc;
  std::cout << '\n';
  // Passes false, so the demo lists stale locks but never removes one.
  return runLocks(host::StoreLocation::directory(dir), false);
}

// A directory made for one run and removed after it.
class RunDirectory {
 public:
  // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable string, and makes
  // the directory for this account alone. On failure path_ stays empty; runScripts tests for that.
  explicit RunDirectory(const char* what) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("invoiceform-") + what + "-XXXXXX"))
            .string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  // This form of remove_all reports failure through `ec` instead of throwing, which a destructor
  // must not do. An empty path means nothing was made, so nothing is removed.
  ~RunDirectory() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Whether a run's forms get the invoice logic or run on the host's default responses alone.
enum class RunLogic { kInvoice, kHostOnly };

// Plays the scripts in order and answers the first code that is not success. A data directory,
// server or private root the caller names is used and kept; for those left out, a fresh directory
// is made and removed afterwards.
int runScripts(std::string dataDir, std::optional<std::string> server, std::string privateRoot,
               const std::string& today, RunLogic logic, const std::vector<std::string>& files) {
  // All scripts are loaded before anything is made or played, so an unreadable third script stops
  // the run before the first has changed a table.
  std::vector<scenario::Script> scripts;
  for (const std::string& file : files) {
    auto loaded = scenario::loadScript(file);
    if (auto* error = std::get_if<scenario::ParseError>(&loaded)) {
      std::cout << error->toString() << '\n';
      return scenario::kRunUnreadable;
    }
    scripts.push_back(std::get<scenario::Script>(std::move(loaded)));
  }
  scenario::RunOptions options;
  if (!parseToday(today, options.today)) return kExitUsage;
  // Before the directories, so that a signal between their making and the run removes them.
  app::RemovedOnSignal removedOnSignal;
  // Declared after removedOnSignal and so destroyed before it: the directories are deleted while
  // it still exists, and a signal in that time finds them registered.
  std::unique_ptr<RunDirectory> ownData, ownPrivate;
  // Only directories made here are registered for removal; one named on the command line never is.
  if (dataDir.empty() && !server) {
    ownData = std::make_unique<RunDirectory>("data");
    dataDir = ownData->path();
    removedOnSignal.add(dataDir);
  }
  if (privateRoot.empty()) {
    ownPrivate = std::make_unique<RunDirectory>("private");
    privateRoot = ownPrivate->path();
    removedOnSignal.add(privateRoot);
  }
  std::error_code ec;
  // Makes a named directory that is missing, parents included; one that exists is no error.
  if (!server) std::filesystem::create_directories(dataDir, ec);
  // One test for all three failures: a fresh directory that could not be made shows as an empty
  // path, a named one in `ec`.
  if ((dataDir.empty() && !server) || privateRoot.empty() || ec) {
    std::cerr << "invoicectl: cannot make the directories for the run\n";
    return kExitStore;
  }
  options.dataDir = dataDir;
  // Moved only now, since the tests above still ask whether a server was given.
  options.server = std::move(server);
  options.privateRoot = privateRoot;
  // With kHostOnly this stays as RunOptions sets it, and the forms get no invoice logic.
  if (logic == RunLogic::kInvoice) options.installLogic = app::logic::installInvoiceLogic;
  // Each script has a Runner of its own, but they share the options and so the same directories or
  // server. The first script that fails ends the run, and later ones are not played.
  for (const scenario::Script& script : scripts) {
    scenario::Runner runner(options, std::cout);
    if (int rc = runner.play(script); rc != scenario::kRunOk) return rc;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"invoicectl: install, check and show the shared tables of the invoice form."};
  app.footer(
      "Exit codes: 0 success; 1 problems found or request refused; 2 bad command line; 3 the "
      "tables cannot be "
      "opened or read.\nThe default shared directory is " +
      defaultDataDir() + ".");
  app.set_version_flag("--version", std::string("invoicectl ") + app::kProgramVersion +
                                        ", store schema version " +
                                        std::to_string(app::kStoreSchemaVersion));
  // Exactly one subcommand must be given: none at all is a usage error, and the tests at the end
  // of main can match only one.
  app.require_subcommand(1);

  // The options write into these locals by reference while parsing, so they have to live as long
  // as `app` is used. Each subcommand has its own Where, because each callback fills in or refuses
  // a missing place for itself.
  Where initWhere, checkWhere, locksWhere, listWhere;
  double counter = 1;
  bool demo = false;
  auto* init = app.add_subcommand(
      "init",
      "Install the four shared tables and the history in DIR or on the server (refuses if any "
      "exists)");
  // No default place here: an install has to name its target, while the commands below fall back
  // on the default directory.
  addWhere(init, initWhere);
  init->add_option("--counter", counter, "first key the counter hands out (1 to 999999999999)")
      ->capture_default_str();
  init->add_flag("--demo", demo, "also add a few demo invoices");
  // Shared by init and demo, which cannot clash since only one subcommand runs.
  std::string demoToday;
  const char* demoTodayHelp = "the date the demo invoices are dated back from, YYYY-MM-DD";
  init->add_option("--today", demoToday, demoTodayHelp);

  // Set before the option is added, so that capture_default_str shows it in the help. The demo has
  // its own DIR instead of addWhere's, as it works on a directory only.
  std::string demoDir = defaultDataDir();
  auto* check = app.add_subcommand(
      "check", "Check the store and the invoice tables; exit 0 only when all holds");
  addWhere(check, checkWhere, NoWhere::kDefaultDirectory);
  auto* locks =
      app.add_subcommand("locks", "List the entity locks: invoice, holder, held or stale");
  addWhere(locks, locksWhere, NoWhere::kDefaultDirectory);
  bool removeStale = false;
  locks->add_flag("--remove-stale", removeStale,
                  "first delete the stale lock records (never one a running form holds)");
  auto* list = app.add_subcommand("list", "Print every invoice with its line items");
  addWhere(list, listWhere, NoWhere::kDefaultDirectory);
  Where backupWhere;
  std::string backupTo;
  auto* backup = app.add_subcommand(
      "backup", "Copy the embedded store into DEST while forms go on working, as of one moment");
  // Has to be added before addWhere's DIR, because CLI11 fills positional arguments in the order
  // they were added: "backup X" copies the default store to X, "backup X Y" copies Y to X.
  backup->add_option("DEST", backupTo, "a directory without a store, made when missing")
      ->required();
  addWhere(backup, backupWhere, NoWhere::kDefaultDirectory);
  Where exportWhere;
  ExportRequest exportRequest;
  auto* exportCmd = app.add_subcommand(
      "export", "Write the invoices and their line items to standard output, as CSV or JSON");
  addWhere(exportCmd, exportWhere, NoWhere::kDefaultDirectory);
  bool csvFlag = false;
  // Naming --csv only rules out --json. runExport asks for JSON alone, so CSV is also what comes
  // when neither is given.
  auto* csv = exportCmd->add_flag("--csv", csvFlag, "CSV (RFC 4180), one header row; the default");
  exportCmd->add_flag("--json", exportRequest.json, "a JSON array, an object per invoice")
      ->excludes(csv);
  exportCmd->add_option("--from", exportRequest.from, "only invoices dated from, YYYY-MM-DD");
  exportCmd->add_option("--to", exportRequest.to, "only invoices dated up to, YYYY-MM-DD");
  exportCmd->add_option("--locale", exportRequest.locale,
                        "the locale whose decimal point CSV numbers take (default: the "
                        "clerk's own, LC_ALL, LC_NUMERIC or LANG)");
  Where historyWhere;
  std::string historyInvoice;
  bool historyJson = false;
  auto* history =
      app.add_subcommand("history",
                         "Print what each commit, rollback, delete and takeover did to an invoice, "
                         "newest first");
  // Added before DIR for the same reason as DEST of backup: in "history 42 DIR" the number comes
  // first.
  history
      ->add_option("INVOICE", historyInvoice, "the invoice number (leading zeros may be left out)")
      ->required();
  addWhere(history, historyWhere, NoWhere::kDefaultDirectory);
  history->add_flag("--json", historyJson, "a JSON array, an object per entry, for tools");
  Where upgradeWhere;
  auto* upgrade = app.add_subcommand(
      "upgrade", "Bring a store made by an older version up to this one's schema version");
  addWhere(upgrade, upgradeWhere, NoWhere::kDefaultDirectory);
  auto* demoCmd =
      app.add_subcommand("demo", "Install demo data in DIR unless installed, then show it");
  auto* demoDirOption =
      demoCmd->add_option("DIR", demoDir, "shared directory")->capture_default_str();
  demoCmd->add_option("--data", demoDir, "the shared directory, as DIR")->excludes(demoDirOption);
  demoCmd->add_option("--today", demoToday, demoTodayHelp);

  std::string runData, runPrivate, runToday;
  bool runHostOnly = false;
  std::vector<std::string> runFiles;
  auto* run = app.add_subcommand("run", "Play scenario scripts against real forms, with no window");
  // Optional rather than an empty string, so that runScripts can tell "no --store" from any text
  // given.
  std::optional<std::string> runServer;
  auto* runData_ = run->add_option("--data", runData,
                                   "shared directory (default: a fresh one, removed afterwards)");
  run->add_option_function<std::string>(
         "--store", [&runServer](const std::string& conninfo) { runServer = conninfo; },
         "the shared tables on a PostgreSQL server instead; each script user connects as the "
         "database role of the same name")
      ->excludes(runData_);
  run->add_option("--private-root", runPrivate,
                  "each user's private directory is DIR/<user> (default: a fresh one)");
  run->add_option("--today", runToday, "the date the forms take as today, YYYY-MM-DD");
  run->add_flag("--host-only", runHostOnly,
                "forms without the invoice logic: the host's own behaviour, for testing the host");
  // Takes one or more files; the order typed is the order played.
  run->add_option("SCRIPT", runFiles, "scenario scripts, played in order")->required();
  run->footer(
      "Exit status: 0 every script ran to its end with every expect met; 1 an expect was not met; "
      "2 a script cannot be read or parsed; 3 a user's form cannot open (the store or a table it "
      "needs cannot be opened).");

  // CLI11 reports requests for help and the version as exceptions too, and they derive from
  // ParseError, so they must be caught before it. They keep CLI11's own exit code for success. For
  // real errors app.exit prints the message, but its code is dropped for kExitUsage, so that
  // callers see the documented numbers.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    (void)app.exit(e);
    return kExitUsage;
  }
  std::optional<host::Date> today;
  // Checked here for the two commands that share the option; run has a --today of its own, which
  // runScripts parses after loading the scripts.
  if ((*init || *demoCmd) && !parseToday(demoToday, today)) return kExitUsage;
  // A subcommand tests true when it was given on the command line. By now addWhere's callback has
  // settled its place, so location() can be asked for.
  if (*init) return runInit(initWhere.location(), counter, demo, today);
  if (*check) return runCheck(checkWhere.location());
  if (*locks) return runLocks(locksWhere.location(), removeStale);
  if (*list) return runList(listWhere.location());
  if (*backup) return runBackup(backupWhere.location(), backupTo);
  if (*exportCmd) return runExport(exportWhere.location(), exportRequest);
  if (*upgrade) return runUpgrade(upgradeWhere.location());
  if (*history) return runHistory(historyWhere.location(), historyInvoice, historyJson);
  if (*demoCmd) return runDemo(demoDir, today);
  if (*run) {
    return runScripts(runData, runServer, runPrivate, runToday,
                      runHostOnly ? RunLogic::kHostOnly : RunLogic::kInvoice, runFiles);
  }
  // Every subcommand above has its branch, so this is not reached now; one added without a branch
  // would end here as a usage error.
  return kExitUsage;
}
