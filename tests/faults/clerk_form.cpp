/*
 * Builds a working invoice form on a session of its own and turns test calls into keystrokes and
 * clicks on the form's editor. The constructor opens the session, wraps its stores, creates the
 * form, installs the logic and then opens the form; a failed open at either end throws. Objects
 * are looked up by path, and an unknown path throws as well.
 */
#include "tests/faults/clerk_form.h"

#include <stdexcept>

#include "app/logic/install_logic.h"
#include "host/form/editor.h"
#include "layout/invoice_layout.h"

namespace faults {

ClerkForm::ClerkForm(const host::StoreLocation& shared, const std::string& privateRoot,
                     const std::string& user, const host::Session::StoreWrapper& wrap)
    : env_(user, *host::Date::fromYmd(2026, 12, 22), host::makeSystemEnv()) {
  host::Status s = host::Session::open(shared, privateRoot, user, session_);
  if (!s) throw std::runtime_error(s.message());
  if (wrap) session_->wrapStores(wrap);
  form_ = std::make_unique<host::form::Form>(layout::invoiceFormSpec(), *session_, env_, dialogs_);
  invoiceform::installInvoiceLogic(*form_);
  s = form_->open(host::form::RegionalSettings::fixedForScripts());
  if (!s) throw std::runtime_error(s.message());
}

ClerkForm::~ClerkForm() {
  // The form was built on *session_, so it has to go before the session does.
  form_.reset();
  session_.reset();
}

void ClerkForm::key(int vk, bool ctrl, bool shift) {
  form_->editor()->pressKey(host::form::KeyInput{vk, "", ctrl, false, shift});
}

void ClerkForm::type(const std::string& text) {
  for (char c : text) {
    // Letters share the upper-case key code, so 'a' is sent as key 'A' with text "a"; a character
    // such as '-' goes with key code 0 and its text alone.
    int vk = 0;
    if (c >= 'a' && c <= 'z') vk = c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') vk = c;
    form_->editor()->pressKey(host::form::KeyInput{vk, std::string(1, c), false, false, false});
  }
}

void ClerkForm::click(const std::string& path) {
  host::form::UIObject* o = form_->find(path);
  if (!o) throw std::runtime_error("no object " + path);
  form_->editor()->click(*o, std::nullopt);
}

std::string ClerkForm::shown(const std::string& path) {
  host::form::UIObject* o = form_->find(path);
  if (!o) throw std::runtime_error("no object " + path);
  return form_->editor()->displayText(*o, std::nullopt);
}

bool ClerkForm::sawDialog(const std::string& prefix) {
  bool seen = false;
  for (const std::string& d : dialogs_.shown) seen = seen || d.rfind(prefix, 0) == 0;
  dialogs_.shown.clear();
  return seen;
}

bool ClerkForm::close() { return form_->close(); }

}  // namespace faults
