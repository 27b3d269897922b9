#pragma once
// One clerk's invoice form with the logic installed, as a running program has it: a session on
// the shared tables (a directory, or a database server as the clerk's role), a private
// directory of its own, real sleeping (a retry loop waits for
// the other processes), and dialogs that answer from a queue and remember what they showed.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/scenario/user_form.h"
#include "host/form/form.h"
#include "host/session.h"
#include "host/store_factory.h"
#include "tests/support/form_fixture.h"

namespace faults {

class ClerkForm {
 public:
  // Opens the form as the host opens it; throws std::runtime_error when it does not open.
  // `wrap`, when given, wraps the session's stores before any cursor is open.
  ClerkForm(const host::StoreLocation& shared, const std::string& privateRoot,
            const std::string& user, const host::Session::StoreWrapper& wrap = {});
  ~ClerkForm();
  ClerkForm(const ClerkForm&) = delete;
  ClerkForm& operator=(const ClerkForm&) = delete;

  host::form::Form& form() { return *form_; }
  host::Session& session() { return *session_; }
  testsupport::RecordingDialogs& dialogs() { return dialogs_; }

  void key(int vk, bool ctrl = false, bool shift = false);
  void type(const std::string& text);
  void click(const std::string& path);
  std::string shown(const std::string& path);
  // Whether a dialog whose text begins with `prefix` ("stop Error", "info Warning") was shown
  // since the last call; forgets what was shown.
  bool sawDialog(const std::string& prefix);
  // Asks the form to close as the window's close button does; true when it closed.
  bool close();

 private:
  scenario::RunEnv env_;
  testsupport::RecordingDialogs dialogs_;
  std::unique_ptr<host::Session> session_;
  std::unique_ptr<host::form::Form> form_;
};

}  // namespace faults
