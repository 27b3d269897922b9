#pragma once
// A user's form in a test: a session on a fresh store in a temporary directory, a fixed
// clock, and dialogs that answer from a queue and remember what they showed.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/env.h"
#include "host/form/dialogs.h"
#include "host/form/form.h"
#include "host/session.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

class FixedEnv final : public host::Env {
 public:
  explicit FixedEnv(std::string user = "alice") : user_(std::move(user)) {}
  std::string userName() const override { return user_; }
  host::Date today() const override { return today_; }
  void sleepMs(int milliseconds) override { slept += milliseconds; }
  void setToday(host::Date d) { today_ = d; }
  int slept = 0;

 private:
  std::string user_;
  host::Date today_ = *host::Date::fromYmd(2026, 12, 22);
};

class RecordingDialogs final : public host::form::Dialogs {
 public:
  std::string question(const std::string& title, const std::string& text) override;
  // Recorded as "input TITLE: PROMPT -> ANSWER", from the same queue of answers.
  std::string input(const std::string& title, const std::string& prompt) override;
  void stop(const std::string& title, const std::string& text) override {
    shown.push_back("stop " + title + ": " + text);
  }
  void info(const std::string& title, const std::string& text) override {
    shown.push_back("info " + title + ": " + text);
  }
  void stack(const std::string& title, const std::vector<std::string>& messages) override;
  void status(const std::string& text) override { statusLine = text; }

  std::deque<std::string> answers;
  std::vector<std::string> shown;
  std::string statusLine;
};

// One store directory and, per user, a session and the services a form needs.
class FormUser {
 public:
  // Opens a session on `sharedDir` (which must hold a store) with a private root under it.
  FormUser(const std::string& sharedDir, const std::string& privateRoot, const std::string& user);
  // The same on a store of any kind; on a server, as the role `user` names.
  FormUser(const host::StoreLocation& shared, const std::string& privateRoot,
           const std::string& user);
  host::Session& session() { return *session_; }
  FixedEnv& env() { return env_; }
  RecordingDialogs& dialogs() { return dialogs_; }

 private:
  FixedEnv env_;
  RecordingDialogs dialogs_;
  std::unique_ptr<host::Session> session_;
};

// Creates an empty store in `dir`.
void makeEmptyStore(const std::string& dir);

}  // namespace testsupport
