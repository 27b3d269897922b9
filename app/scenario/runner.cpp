/*
 * Plays a script's commands in order: step picks the run overload for the command's type, and play
 * stops at the first Outcome that is not met, prints it with file and line, and turns its kind
 * into an exit status. Forms are made on demand by openForm and kept in users_ by user name, while
 * currentUser_ names the one that commands without a user act on. Once the commands have all been
 * met, play also checks that no answer is left over.
 */
#include "app/scenario/runner.h"

#include <chrono>
#include <ostream>
#include <thread>

#include "app/admin.h"
#include "app/scenario/user_form.h"
#include "host/env.h"
#include "host/form/editor.h"
#include "layout/invoice_layout.h"

namespace scenario {

namespace {

host::Date todayOf(const RunOptions& options) {
  return options.today ? *options.today : host::makeSystemEnv()->today();
}

// A value as the script's quoting writes it, so that a FAIL line stays one line and reads back.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out;
}

// A message of several lines on one line: line feeds as the script writes them.
std::string oneLine(std::string_view text) {
  std::string out;
  // Unlike escaped, this leaves quotes and backslashes alone, since messages are prose that may
  // already hold quoted values.
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

}  // namespace

Runner::Runner(RunOptions options, std::ostream& out)
    : options_(std::move(options)), outBuffer_(out), out_(&outBuffer_) {}

Runner::~Runner() { endAll(); }

void Runner::endAll() {
  inspector_.reset();
  users_.clear();
  // With no current user, a later Open is unmet until an As names one.
  currentUser_.clear();
}

UserForm* Runner::current() {
  // Uses find, because operator[] would insert an empty slot for an unknown name.
  auto it = users_.find(currentUser_);
  return it == users_.end() ? nullptr : it->second.get();
}

bool Runner::openForm(const std::string& user) {
  // The UserForm stays in its slot after a close or a failed open, so reopening reuses it and its
  // dialogs can still be examined.
  auto& slot = users_[user];
  if (!slot) slot = std::make_unique<UserForm>(user, todayOf(options_), out_, answerQueue_);
  return slot->open(options_.sharedStore().asRole(user), options_.privateRoot,
                    options_.installLogic, layout::invoiceFormSpec());
}

int Runner::play(const Script& script, AtEnd atEnd) {
  answerQueue_.clear();
  answerLines_.clear();
  int status = kRunOk;
  for (const Command& command : script.commands) {
    currentLine_ = command.line;
    const Outcome o = step(command);
    if (o.kind() == Outcome::Kind::kScriptError) {
      out_ << script.file << ':' << command.line << ": " << oneLine(o.seen()) << '\n';
      status = kRunUnreadable;
      break;
    }
    if (!o.ok()) {
      out_ << "FAIL " << script.file << ':' << command.line << ": expected "
           << oneLine(o.expected()) << ", saw " << oneLine(o.seen()) << '\n';
      status = o.kind() == Outcome::Kind::kFormCannotOpen ? kRunNoStore : kRunUnmet;
      break;
    }
  }
  // A run that stopped early may have left answers unused for that reason alone, so only a good
  // run is checked.
  if (status == kRunOk && !answerQueue_.empty()) {
    // The answers are used in order, so the first left over is the one given after the used.
    const std::size_t used = answerLines_.size() - answerQueue_.size();
    // With 3 answers given and 1 left, used is 2, and answerLines_[2] is the line of the third.
    out_ << "FAIL " << script.file << ':' << answerLines_[used]
         << ": expected every answer to be used, saw " << answerQueue_.size()
         << " left, the first \"" << escaped(answerQueue_.front()) << "\"\n";
    status = kRunUnmet;
  }
  if (atEnd == AtEnd::kEndForms) endAll();
  return status;
}

Outcome Runner::step(const Command& command) {
  return std::visit([this](const auto& c) { return run(c); }, command.action);
}

Outcome Runner::run(const Init& c) {
  host::Status s = app::installTables(options_.sharedStore(), static_cast<double>(c.counter));
  if (!s) return Outcome::unmet("fresh tables installed", s.message());
  return Outcome::met();
}

Outcome Runner::run(const Demo&) {
  host::StatusOr<std::unique_ptr<host::Session>> session =
      host::Session::open(options_.sharedStore(), "", "demo");
  host::Status s = session.status();
  // The session is dereferenced only when its own status is good.
  if (s) s = app::addDemoInvoices(**session, todayOf(options_));
  if (!s) return Outcome::unmet("demo invoices added", s.message());
  return Outcome::met();
}

Outcome Runner::run(const As& c) {
  // Set before current() is called, so that the lookup finds the new user. If that user's form is
  // already open, the command only switches to it.
  currentUser_ = c.user;
  if ((!current() || !current()->isOpen()) && !openForm(c.user))
    return Outcome::formCannotOpen(c.user);
  return Outcome::met();
}

Outcome Runner::run(const Open&) {
  if (currentUser_.empty()) return Outcome::unmet("a user (as USER) before open", "none");
  if (!openForm(currentUser_)) return Outcome::formCannotOpen(currentUser_);
  return Outcome::met();
}

Outcome Runner::run(const Close&) {
  if (UserForm* u = current()) u->close();
  return Outcome::met();
}

Outcome Runner::run(const Crash&) {
  if (UserForm* u = current()) u->crash();
  return Outcome::met();
}

Outcome Runner::run(const Wait& c) {
  std::this_thread::sleep_for(std::chrono::milliseconds(c.milliseconds));
  // Goes through the open forms of every user, not just the current one, so that work queued in
  // the others runs too.
  for (auto& [name, u] : users_) {
    if (u->isOpen()) {
      u->form()->runQueued();
      u->form()->editor()->refresh();
    }
  }
  return Outcome::met();
}

}  // namespace scenario
