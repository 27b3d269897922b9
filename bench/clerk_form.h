#pragma once
// A clerk's invoice form with the form's logic, as the window opens it: its own session (and
// private directory), the real clock and sleeping, dialogs that answer every question "Yes",
// and input given as keys and clicks. For benchmarks that time what a clerk's keystroke costs.

#include <cstdint>
#include <memory>
#include <string>

#include "bench/silent_dialogs.h"
#include "host/env.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/session.h"

namespace bench {

class ClerkForm {
 public:
  enum class Mode { kEdit, kView };

  // Opens the form on the shared tables at `shared`, the private directory under
  // `privateRoot`, and enters edit mode (F9) unless `mode` is kView. Throws
  // std::runtime_error when the form does not open.
  ClerkForm(const host::StoreLocation& shared, const std::string& privateRoot,
            const std::string& user, Mode mode = Mode::kEdit);
  // The same on the embedded store in `sharedDir`.
  ClerkForm(const std::string& sharedDir, const std::string& privateRoot, const std::string& user,
            Mode mode = Mode::kEdit);
  ~ClerkForm();
  ClerkForm(const ClerkForm&) = delete;
  ClerkForm& operator=(const ClerkForm&) = delete;

  host::form::Form& form() { return *form_; }
  host::Session& session() { return *session_; }
  host::form::UIObject& object(const std::string& path);

  void key(int vk, bool ctrl = false, bool shift = false);
  // Types letters, digits, spaces and '.' as their keys.
  void type(const std::string& text);
  void click(const std::string& path);
  // The number of records in `table` (":priv:" for the private directory's), -1 when it
  // cannot be opened.
  std::int64_t count(const std::string& table);
  // Why the last step failed, as the form would have shown it.
  std::string lastMessage() const { return dialogs_.lastShown; }
  // From now on every question the form asks gets `answer` ("Yes" until then); the search
  // dialog's question takes the text to search for.
  void answerQuestionsWith(std::string answer) { dialogs_.setAnswer(std::move(answer)); }

 private:
  std::unique_ptr<host::Env> env_;
  SilentDialogs dialogs_{"Yes"};
  std::unique_ptr<host::Session> session_;
  std::unique_ptr<host::form::Form> form_;
};

}  // namespace bench
