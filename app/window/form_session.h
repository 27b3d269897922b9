#pragma once
// One clerk's open invoice form, as the window runs it: the store session and private
// directory, the form built from the invoice layout with the invoice logic attached, and its
// record-editing engine, opened as the host opens a form.

#include <memory>
#include <optional>
#include <string>

#include "app/clerk/clerk_env.h"
#include "app/clerk/clerk_form.h"
#include "host/date.h"
#include "host/env.h"
#include "host/form/dialogs.h"
#include "host/form/display_format.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/session.h"

namespace app::window {

struct SessionOptions {
  std::string dataDir;  // the shared directory
  // The server's connection string, in place of the shared directory; the clerk is then the
  // role the server authenticates, whatever `user` says.
  std::optional<std::string> store;
  std::string privateRoot;  // each user's private directory is privateRoot/<user>
  std::string user;         // the name the clerk works under
  host::form::RegionalSettings settings;
  // The date the form takes as today; the system's clock when not given. Tests fix it, so
  // that what they expect does not change with the day they run.
  std::optional<host::Date> today = std::nullopt;
  // The same for the clock and time zone: the system's when not given.
  std::optional<clerk::ClerkEnv::FixedClock> clock = std::nullopt;
};

class FormSession {
 public:
  ~FormSession();
  FormSession(const FormSession&) = delete;
  FormSession& operator=(const FormSession&) = delete;

  // Opens the store and the form, attaches the invoice logic, opens the editor and delivers
  // the open event. On failure the status says why: the store's message when a table is
  // missing or unreadable, kNotAllowed when the form's own open refused (its message has then
  // gone to `dialogs`). `dialogs` must outlive the session.
  static host::StatusOr<std::unique_ptr<FormSession>> open(const SessionOptions& options,
                                                           host::form::Dialogs& dialogs);

  host::form::Form& form() { return clerk_->form(); }
  host::form::Editor& editor() { return clerk_->editor(); }
  const std::string& user() const { return user_; }

  // The close request of the close button and File > Close: asks the form, then delivers
  // the close event. False (the form stays open) when the form refused.
  bool requestClose();
  bool isClosed() const { return closed_; }

 private:
  FormSession() = default;

  std::string user_;
  // Declared before the form, which uses it to its end.
  std::unique_ptr<host::Env> env_;
  std::unique_ptr<clerk::ClerkForm> clerk_;
  bool closed_ = false;
};

// The private root a window uses unless told otherwise: $XDG_STATE_HOME/invoiceform/private,
// else ~/.local/state/invoiceform/private.
std::string defaultPrivateRoot();
// The shared directory a window uses unless told otherwise, the same as invoicectl's.
std::string defaultDataDir();

}  // namespace app::window
