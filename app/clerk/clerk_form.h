#pragma once
// One clerk's open invoice form: the clerk's session on the shared tables (and private
// directory), and the form built on it, opened as the host opens a form. The clock and the
// dialogs are the owner's: the window's, the driver's, or a test's (see Clerk).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/env.h"
#include "host/form/dialogs.h"
#include "host/form/display_format.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/session.h"
#include "host/store_factory.h"

namespace clerk {

// How the form opens.
struct FormOptions {
  // Attaches the form's logic; none: the host's own behaviour only.
  std::function<void(host::form::Form&)> installLogic;
  enum class OpenEvent {
    kDelivered,  // as the host opens a form: the editor, then the open event
    kNone,       // the editor only (the open event is the logic's to answer)
  };
  OpenEvent openEvent = OpenEvent::kDelivered;
  host::form::RegionalSettings settings = host::form::RegionalSettings::fixedForScripts();
  // The form's design; the invoice layout when null. Read only while the form is built.
  const host::form::FormSpec* spec = nullptr;
};

class ClerkForm {
 public:
  // Opens a session on the shared tables at `shared` as `user`, with a private directory under
  // `privateRoot`; `wrap`, when given, wraps its stores before any cursor is open. No form
  // yet. On failure the status says why.
  static host::StatusOr<std::unique_ptr<ClerkForm>> openSession(
      const host::StoreLocation& shared, const std::string& privateRoot, const std::string& user,
      const host::Session::StoreWrapper& wrap);
  // Ends the form without its close event (as a crash does), then the session.
  ~ClerkForm();
  ClerkForm(const ClerkForm&) = delete;
  ClerkForm& operator=(const ClerkForm&) = delete;

  // Builds the form and opens it; `env` and `dialogs` must outlive the form. On failure no
  // form is left and the status says why (kFormRefused when the open event refused; its
  // message has then gone to `dialogs`). Requires no form open.
  [[nodiscard]] host::Status openForm(host::Env& env, host::form::Dialogs& dialogs,
                                      const FormOptions& options);
  bool hasForm() const { return form_ != nullptr; }
  // Asks the form to close as the window's close button does; true when it closed (the form
  // then stays built, closed). Requires a form.
  bool close() { return form_->close(); }

  host::Session& session() { return *session_; }
  // Require a form.
  host::form::Form& form() { return *form_; }
  host::form::Editor& editor() { return *form_->editor(); }

  // Input as a person gives it; an object path the form does not have is a caller's mistake
  // and throws std::invalid_argument.
  host::form::UIObject& object(const std::string& path);
  void key(int vk, bool ctrl = false, bool shift = false);
  // Types each character as its key: letters, digits and space by their key codes, any other
  // character by its text alone.
  void type(const std::string& text);
  void click(const std::string& path, std::optional<int> row = std::nullopt);
  // The text `path` shows (on `row` of its table frame).
  std::string shown(const std::string& path, std::optional<int> row = std::nullopt);
  // The number of records in `table` (":priv:" for the private directory's), -1 when it
  // cannot be opened.
  std::int64_t count(const std::string& table);

 private:
  ClerkForm() = default;

  std::unique_ptr<host::Session> session_;
  std::unique_ptr<host::form::Form> form_;
};

}  // namespace clerk
