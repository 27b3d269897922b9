#pragma once
// Plays scenario scripts against real forms on a real store, with no window: each line
// becomes the host event that a key press, click or menu command makes in the window.

#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "app/scenario/line_flushing_buffer.h"
#include "app/scenario/outcome.h"
#include "app/scenario/script.h"
#include "host/date.h"
#include "host/form/form.h"
#include "host/session.h"
#include "host/store_factory.h"

namespace scenario {

// Attaches the form's logic to a freshly built form (none: the host's own behaviour only).
using LogicInstaller = std::function<void(host::form::Form&)>;

struct RunOptions {
  std::string dataDir;      // the shared directory
  std::string privateRoot;  // each user's private directory is privateRoot/<user>
  std::optional<host::Date> today;
  LogicInstaller installLogic;
  // A database server's connection string; when set, the shared tables are there (dataDir is
  // unused) and each script user connects as the database role of the same name.
  std::optional<std::string> server;

  // Where the shared tables are, for the run's own connections (init, demo, inspecting).
  host::StoreLocation sharedStore() const {
    return server ? host::StoreLocation::server(*server) : host::StoreLocation::directory(dataDir);
  }
};

// Exit statuses of a run, which invoicectl run exits with.
inline constexpr int kRunOk = app::kExitOk;
inline constexpr int kRunUnmet = app::kExitProblems;
inline constexpr int kRunUnreadable = app::kExitUsage;
// A user's form cannot open: the store, or a table the form needs, cannot be opened.
inline constexpr int kRunNoStore = app::kExitStore;

class UserForm;

class Runner {
 public:
  // Everything the run prints goes to `out`, each line flushed as it ends.
  Runner(RunOptions options, std::ostream& out);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // What play does with the forms still open when its script ends.
  enum class AtEnd {
    kEndForms,   // ends them as by `crash`: the run is over
    kKeepForms,  // keeps them, and the current user, for the next script this runner plays
  };

  // Plays one script to its end or its first unmet expectation; kRunOk, kRunUnmet, or
  // kRunNoStore when a user's form cannot open (a form is never shown half open). Every
  // answer the script gives must be used by its own end. A test that acts between the parts
  // of one run (ends a connection, say) plays each part but the last with kKeepForms.
  int play(const Script& script, AtEnd atEnd = AtEnd::kEndForms);

 private:
  // One function per command and per expect form, each in the file of its kind.
  Outcome step(const Command& command);

  // runner.cpp: the shared tables and the users' forms.
  Outcome run(const Init& c);
  Outcome run(const Demo& c);
  Outcome run(const As& c);
  Outcome run(const Open& c);
  Outcome run(const Close& c);
  Outcome run(const Crash& c);
  Outcome run(const Wait& c);

  // runner_input.cpp: what a user does in the form, and the answers the dialogs give.
  Outcome run(const Key& c);
  Outcome run(const Type& c);
  Outcome run(const Click& c);
  Outcome run(const Menu& c);
  Outcome run(const Filter& c);
  Outcome run(const Paste& c);
  Outcome run(const Answer& c);
  Outcome run(const Show& c);
  // Input with no form open goes nowhere; it is printed so that a script author sees it.
  Outcome ignored(const std::string& what);

  // runner_dialogs.cpp
  Outcome run(const ExpectDialog& c);
  Outcome run(const ExpectNoDialog& c);
  Outcome run(const ExpectStatus& c);

  // runner_form.cpp: what the current user's form shows.
  Outcome run(const ExpectMode& c);
  Outcome run(const ExpectOpen& c);
  Outcome run(const ExpectClosed& c);
  Outcome run(const ExpectFocus& c);
  Outcome run(const ExpectValue& c);
  Outcome run(const ExpectBlank& c);
  Outcome run(const ExpectRows& c);
  // The current user's form when it is open, else null.
  host::form::Form* shownForm();

  // runner_tables.cpp: what the tables hold.
  Outcome run(const ExpectCount& c);
  Outcome run(const ExpectAbsent& c);
  Outcome run(const ExpectCounter& c);

  // runner_locks.cpp: the invoices' entity locks.
  Outcome run(const ExpectLock& c);
  Outcome run(const ExpectNoLock& c);
  Outcome run(const ExpectLockState& c);
  Outcome run(const ExpectHistory& c);
  // The holder of the entity lock's record for `invoice` (none when there is no record), and
  // whether a running form holds its record lock (probed without taking it, so the probe never
  // disturbs a form).
  Outcome entityLock(const std::string& invoice, std::optional<std::string>& holder,
                     bool* held = nullptr);

  UserForm* current();
  UserForm& currentOrOpen();
  // False when the form cannot open; the reason has been shown as the host shows it.
  bool openForm(const std::string& user);
  void endAll();
  void show();
  // A session to read tables with: the current user's, or one of the runner's own.
  host::Session* inspector();
  // Where an expect reads `table`: the session (null when no store is installed there) and
  // the table's name in it. A copy table (":priv:NAME") of a current user whose form is closed
  // or crashed is read in the private directory of that user's latest form, where it stays,
  // through a session of its own on that directory's store alone (there it is NAME). The
  // directory is not claimed, so the user's next form gets it back.
  struct TableReader {
    host::Session* session = nullptr;
    std::string name;
    std::unique_ptr<host::Session> leftoverSession;
  };
  Outcome readerFor(const std::string& table, TableReader& out);

  RunOptions options_;
  LineFlushingBuffer outBuffer_;
  std::ostream out_;
  std::map<std::string, std::unique_ptr<UserForm>> users_;
  std::string currentUser_;
  std::unique_ptr<host::Session> inspector_;
  std::deque<std::string> answerQueue_;
  std::vector<int> answerLines_;  // the line of every answer given, in order
  int currentLine_ = 0;           // of the command being played
};

}  // namespace scenario
