#pragma once
// One user's form in a scenario run: the user's session and private directory, the form and
// its engine, and dialogs that print what they show and take their answers from the script.

#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "host/env.h"
#include "host/form/dialogs.h"
#include "host/form/form.h"
#include "host/session.h"
#include "host/store_factory.h"

namespace scenario {

// Prints every dialog, prefixed by the user's name, and remembers the dialogs shown since
// the script last asked.
class ScriptedDialogs final : public host::form::Dialogs {
 public:
  ScriptedDialogs(std::string user, std::ostream& out, std::deque<std::string>& answers)
      : user_(std::move(user)), out_(out), answers_(answers) {}
  std::string question(const std::string& title, const std::string& text) override;
  // Printed after the question, each line of the details on a line of its own.
  std::string question(const std::string& title, const std::string& text,
                       const std::string& details) override;
  // Printed as a question too: the script's next answer is the value typed.
  std::string input(const std::string& title, const std::string& prompt) override;
  void stop(const std::string& title, const std::string& text) override { show(title, {text}); }
  void info(const std::string& title, const std::string& text) override { show(title, {text}); }
  void stack(const std::string& title, const std::vector<std::string>& messages) override {
    show(title, messages);
  }
  void status(const std::string& text) override;

  struct Shown {
    std::string title;
    std::vector<std::string> texts;  // one text, or every entry of a shown stack
  };
  std::vector<Shown> shown;  // since the script's last expect dialog / no-dialog
  std::string statusLine;

 private:
  void show(const std::string& title, const std::vector<std::string>& texts);
  std::string nextAnswer();
  void print(const std::string& line);
  std::string user_;
  std::ostream& out_;
  std::deque<std::string>& answers_;
};

// The clock and sleeping of a run: today fixed by the run, sleeping real.
class RunEnv final : public host::Env {
 public:
  RunEnv(std::string user, host::Date today, std::unique_ptr<host::Env> system)
      : user_(std::move(user)), today_(today), system_(std::move(system)) {}
  std::string userName() const override { return user_; }
  host::Date today() const override { return today_; }
  void sleepMs(int milliseconds) override { system_->sleepMs(milliseconds); }

 private:
  std::string user_;
  host::Date today_;
  std::unique_ptr<host::Env> system_;
};

class UserForm {
 public:
  UserForm(std::string user, host::Date today, std::ostream& out, std::deque<std::string>& answers);
  ~UserForm();

  const std::string& user() const { return user_; }
  ScriptedDialogs& dialogs() { return dialogs_; }
  host::Session* session() { return session_.get(); }
  host::form::Form* form() { return form_.get(); }
  bool isOpen() const { return form_ != nullptr; }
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
  RunEnv env_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<host::Session> session_;
  std::unique_ptr<host::form::Form> form_;
  std::string privatePath_;
};

}  // namespace scenario
