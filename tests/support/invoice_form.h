#pragma once
// A user's invoice form on installed tables, with the host's engine and, when asked, the
// invoice form's logic (then the form is opened as the host opens it, with its open event).

#include <functional>
#include <memory>
#include <string>

#include "host/form/editor.h"
#include "host/form/form.h"
#include "tests/support/form_fixture.h"

namespace testsupport {

// Installs the shared tables (and demo invoices when asked) in `dir`, or in a store of any
// kind (one that holds no tables yet).
void installInvoiceTables(const std::string& dir, bool demo);
void installInvoiceTables(const host::StoreLocation& where, bool demo);

enum class Logic { kNone, kInstalled };

class InvoiceFormUser {
 public:
  // With the logic, a form whose open event fails throws (the form did not open).
  // `beforeForm` runs on the session before the form is built (to wrap its stores).
  InvoiceFormUser(const std::string& sharedDir, const std::string& privateRoot,
                  const std::string& user, Logic logic = Logic::kNone,
                  const std::function<void(host::Session&)>& beforeForm = {});
  InvoiceFormUser(const host::StoreLocation& shared, const std::string& privateRoot,
                  const std::string& user, Logic logic = Logic::kNone,
                  const std::function<void(host::Session&)>& beforeForm = {});
  host::form::Form& form() { return *form_; }
  host::form::Editor& editor() { return *form_->editor(); }
  FormUser& user() { return user_; }
  RecordingDialogs& dialogs() { return user_.dialogs(); }
  host::form::UIObject& object(const std::string& path);

  // Input as a person gives it.
  void key(int vk, bool ctrl = false, bool shift = false);
  void type(const std::string& text);
  void click(const std::string& path, std::optional<int> row = std::nullopt);
  std::string shown(const std::string& path, std::optional<int> row = std::nullopt);

 private:
  FormUser user_;
  std::unique_ptr<host::form::Form> form_;
};

}  // namespace testsupport
