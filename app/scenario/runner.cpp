#include "app/scenario/runner.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>

#include "app/admin.h"
#include "app/scenario/overloaded.h"
#include "app/scenario/user_form.h"
#include "data/invoice_tables.h"
#include "host/form/editor.h"
#include "host/form/host_constants.h"
#include "host/sqlite/sqlite_table_store.h"
#include "host/table.h"
#include "host/tcursor.h"
#include "layout/invoice_layout.h"

namespace scenario {

using host::form::Form;
using host::form::UIObject;

namespace {

host::Date todayOf(const RunOptions& options) {
  return options.today ? *options.today : host::makeSystemEnv()->today();
}

int menuAction(MenuItem item) {
  using namespace host::form;
  switch (item) {
    case MenuItem::kEdit:
      return DataToggleEdit;
    case MenuItem::kClose:
      return MenuClose;
    case MenuItem::kInsert:
      return DataInsertRecord;
    case MenuItem::kDelete:
      return DataDeleteRecord;
    case MenuItem::kPost:
      return DataPostRecord;
    case MenuItem::kCancel:
      return DataCancelRecord;
    case MenuItem::kNext:
      return DataNextRecord;
    case MenuItem::kPrior:
      return DataPriorRecord;
    case MenuItem::kFirst:
      return DataBegin;
    case MenuItem::kLast:
      return DataEnd;
    case MenuItem::kSearch:
      return DataSearch;
  }
  return 0;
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
  currentUser_.clear();
}

UserForm* Runner::current() {
  auto it = users_.find(currentUser_);
  return it == users_.end() ? nullptr : it->second.get();
}

bool Runner::openForm(const std::string& user) {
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
    Outcome o = step(command);
    if (o.scriptError) {
      out_ << script.file << ':' << command.line << ": " << oneLine(o.seen) << '\n';
      status = kRunUnreadable;
      break;
    }
    if (!o.ok) {
      out_ << "FAIL " << script.file << ':' << command.line << ": expected " << oneLine(o.expected)
           << ", saw " << oneLine(o.seen) << '\n';
      status = o.noStore ? kRunNoStore : kRunUnmet;
      break;
    }
  }
  if (status == kRunOk && !answerQueue_.empty()) {
    // The answers are used in order, so the first left over is the one given after the used.
    const std::size_t used = answerLines_.size() - answerQueue_.size();
    out_ << "FAIL " << script.file << ':' << answerLines_[used]
         << ": expected every answer to be used, saw " << answerQueue_.size()
         << " left, the first \"" << escaped(answerQueue_.front()) << "\"\n";
    status = kRunUnmet;
  }
  if (atEnd == AtEnd::kEndForms) endAll();
  return status;
}

Runner::Outcome Runner::step(const Command& command) {
  // Input with no form open goes nowhere, as keys pressed with no window do; it is printed so
  // that a script author sees it.
  auto ignored = [&](const std::string& what) -> Outcome {
    out_ << '[' << currentUser_ << "] no open form: " << what << " ignored\n";
    return {};
  };
  return std::visit(
      Overloaded{
          [&](const Init& c) -> Outcome {
            host::Status s =
                app::installTables(options_.sharedStore(), static_cast<double>(c.counter));
            if (!s) return {false, "fresh tables installed", s.message()};
            return {};
          },
          [&](const Demo&) -> Outcome {
            std::unique_ptr<host::Session> session;
            host::Status s = host::Session::open(options_.sharedStore(), "", "demo", session);
            if (s) s = app::addDemoInvoices(*session, todayOf(options_));
            if (!s) return {false, "demo invoices added", s.message()};
            return {};
          },
          [&](const As& c) -> Outcome {
            currentUser_ = c.user;
            if ((!current() || !current()->isOpen()) && !openForm(c.user))
              return {false, c.user + "'s form to open", "it cannot open", false, true};
            return {};
          },
          [&](const Open&) -> Outcome {
            if (currentUser_.empty()) return {false, "a user (as USER) before open", "none"};
            if (!openForm(currentUser_))
              return {false, currentUser_ + "'s form to open", "it cannot open", false, true};
            return {};
          },
          [&](const Close&) -> Outcome {
            if (UserForm* u = current()) u->close();
            return {};
          },
          [&](const Key& c) -> Outcome {
            UserForm* u = current();
            if (!u || !u->isOpen()) return ignored("key " + keyName(c.key));
            u->form()->editor()->pressKey(
                {virtualKeyCode(c.key), typedText(c.key), c.key.ctrl, c.key.alt, c.key.shift});
            return {};
          },
          [&](const Type& c) -> Outcome {
            UserForm* u = current();
            if (!u || !u->isOpen()) return ignored("type");
            for (const KeyPress& k : c.keys) {
              if (!u->isOpen()) break;
              u->form()->editor()->pressKey(
                  {virtualKeyCode(k), typedText(k), k.ctrl, k.alt, k.shift});
            }
            return {};
          },
          [&](const Click& c) -> Outcome {
            UserForm* u = current();
            if (!u || !u->isOpen()) return ignored("click " + c.object);
            UIObject* o = u->form()->find(c.object);
            if (!o) return {false, "an object named " + c.object, "none"};
            std::optional<int> row;
            if (c.row) {
              host::form::Editor& editor = *u->form()->editor();
              host::form::DataView* view = editor.viewOf(*o);
              if (!view || view != editor.detail()) {
                return {false, "", c.object + " has no rows: ROW is for a field of the table frame",
                        true};
              }
              // The lines shown, and in edit mode the blank one a click after the last offers;
              // browse mode offers none.
              const std::int64_t stored = static_cast<std::int64_t>(view->storedRows().size());
              const std::int64_t rows = u->form()->isEdit()
                                            ? std::max<std::int64_t>(view->rowCount(), stored + 1)
                                            : view->rowCount();
              if (*c.row > rows) {
                return {false, "line " + std::to_string(*c.row) + " of the table frame",
                        std::to_string(rows) + " lines" +
                            (u->form()->isEdit() ? ", the blank one included" : "")};
              }
              row = static_cast<int>(*c.row - 1);
            }
            u->form()->editor()->click(*o, row);
            return {};
          },
          [&](const Menu& c) -> Outcome {
            UserForm* u = current();
            if (!u || !u->isOpen())
              return ignored(std::string("menu ") + std::string(menuItemName(c.item)));
            if (c.item == MenuItem::kClose) {
              u->close();
            } else {
              u->form()->editor()->menu(menuAction(c.item));
            }
            return {};
          },
          [&](const Answer& c) -> Outcome {
            answerQueue_.push_back(c.text);
            answerLines_.push_back(currentLine_);
            return {};
          },
          [&](const Filter& c) -> Outcome {
            UserForm* u = current();
            if (!u || !u->isOpen()) return ignored("filter " + c.field);
            UIObject* o = u->form()->find(c.field);
            if (!o) return {false, "a field named " + c.field, "none"};
            // As a user sets a filter from the window: a refusal is shown, never a script error.
            u->form()->editor()->filter(*o, c.text);
            return {};
          },
          [&](const Crash&) -> Outcome {
            if (UserForm* u = current()) u->crash();
            return {};
          },
          [&](const Wait& c) -> Outcome {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.milliseconds));
            for (auto& [name, u] : users_) {
              if (u->isOpen()) {
                u->form()->runQueued();
                u->form()->editor()->refresh();
              }
            }
            return {};
          },
          [&](const Show&) -> Outcome {
            show();
            return {};
          },
          [&](const auto& expect) -> Outcome { return expectation(Action{expect}); },
      },
      command.action);
}

}  // namespace scenario
