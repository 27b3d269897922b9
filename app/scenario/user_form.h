#pragma once
// One user's form in a scenario run: a clerk's form that can open again after it closed or
// crashed, with today fixed by the run, real sleeping, and dialogs that print what they show
// and take their answers from the script.

#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/clerk/clerk_dialogs.h"
#include "app/clerk/clerk_env.h"
#include "app/clerk/clerk_form.h"
#include "host/form/form.h"
#include "host/session.h"
#include "host/store_factory.h"

namespace scenario {

// Prints every dialog and status line, prefixed by the user's name, as the run's output shows
// them; the answers come from the script's queue, which every user's dialogs share.
class ScriptedDialogs final : public clerk::ClerkDialogs {
 public:
  ScriptedDialogs(std::string user, std::ostream& out, std::deque<std::string>& answers)
      : clerk::ClerkDialogs(answers), user_(std::move(user)), out_(out) {}

  // The dialogs shown since the script's last expect dialog / no-dialog.
  std::vector<Shown> sinceExpect;

 private:
  void onShown(const Shown& dialog) override;
  void onStatus(const std::string& text) override;
  void print(const std::string& line);
  std::string user_;
  std::ostream& out_;
};

class UserForm {
 public:
  UserForm(std::string user, host::Date today, std::ostream& out, std::deque<std::string>& answers);
  ~UserForm();

  const std::string& user() const { return user_; }
  ScriptedDialogs& dialogs() { return dialogs_; }
  host::Session* session() { return clerk_ ? &clerk_->session() : nullptr; }
  host::form::Form* form() { return isOpen() ? &clerk_->form() : nullptr; }
  bool isOpen() const { return clerk_ && clerk_->hasForm(); }
  // The private directory of the user's latest form, kept after it closed or crashed, where
  // that form's copy tables stay; "" before a form of the user has opened.
  const std::string& privatePath() const { return privatePath_; }

  // Opens the user's form; false (with the reason shown as the host shows it) when it cannot.
  bool open(const host::StoreLocation& shared, const std::string& privateRoot,
            const std::function<void(host::form::Form&)>& installLogic,
            const host::form::FormSpec& spec);
  // Asks the form to close as the window's close button does; true when it closed.
  bool close();
  // Ends the program abruptly: no handler runs; its locks and private directory are freed.
  void crash();

 private:
  std::string user_;
  clerk::ClerkEnv env_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<clerk::ClerkForm> clerk_;
  std::string privatePath_;
};

}  // namespace scenario
