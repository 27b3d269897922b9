#include "app/scenario/runner.h"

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

}  // namespace

Runner::Runner(RunOptions options, std::ostream& out) : options_(std::move(options)), out_(out) {}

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

void Runner::openForm(const std::string& user) {
  auto& slot = users_[user];
  if (!slot) slot = std::make_unique<UserForm>(user, todayOf(options_), out_, answerQueue_);
  slot->open(options_.sharedStore().asRole(user), options_.privateRoot, options_.installLogic,
             layout::invoiceFormSpec());
}

int Runner::play(const Script& script) {
  answerQueue_.clear();
  int status = kRunOk;
  for (const Command& command : script.commands) {
    Outcome o = step(command);
    if (!o.ok) {
      out_ << "FAIL " << script.file << ':' << command.line << ": expected " << o.expected
           << ", saw " << o.seen << '\n';
      status = kRunUnmet;
      break;
    }
  }
  if (status == kRunOk && !answerQueue_.empty()) {
    out_ << "FAIL " << script.file << ": expected every answer to be used, saw "
         << answerQueue_.size() << " left, the first \"" << answerQueue_.front() << "\"\n";
    status = kRunUnmet;
  }
  endAll();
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
            host::Status s = app::installTables(options_.sharedStore(), static_cast<double>(c.counter));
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
            if (!current() || !current()->isOpen()) openForm(c.user);
            return {};
          },
          [&](const Open&) -> Outcome {
            if (currentUser_.empty()) return {false, "a user (as USER) before open", "none"};
            openForm(currentUser_);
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
            if (c.row) row = static_cast<int>(*c.row - 1);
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
