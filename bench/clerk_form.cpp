/*
 * Builds a session and a form with its logic, then drives the form through its editor, the way
 * keys and clicks reach it. A step that cannot be set up throws with the reason. Keys and clicks
 * return nothing, so the caller checks their effect through count(), form() or lastMessage().
 */
#include "bench/clerk_form.h"

#include <stdexcept>

#include "app/logic/install_logic.h"
#include "host/form/host_constants.h"
#include "host/tcursor.h"
#include "layout/invoice_layout.h"

namespace bench {

ClerkForm::ClerkForm(const host::StoreLocation& shared, const std::string& privateRoot,
                     const std::string& user, Mode mode)
    : env_(host::makeSystemEnv()) {
  if (host::Status s = host::Session::open(shared, privateRoot, user, session_); !s)
    throw std::runtime_error(s.message());
  form_ = std::make_unique<host::form::Form>(layout::invoiceFormSpec(), *session_, *env_, dialogs_);
  // Installed before open(), so the form opens with the logic in place.
  invoiceform::installInvoiceLogic(*form_);
  if (host::Status s = form_->open(host::form::RegionalSettings::fixedForScripts()); !s)
    throw std::runtime_error(s.message() + ": " + dialogs_.lastShown);
  if (mode == Mode::kView) return;
  // The key reports no failure, so the edit state is checked right after.
  key(host::form::VK_F9);
  if (!form_->isEdit()) throw std::runtime_error("the form did not enter edit mode");
}

ClerkForm::ClerkForm(const std::string& sharedDir, const std::string& privateRoot,
                     const std::string& user, Mode mode)
    : ClerkForm(host::StoreLocation::directory(sharedDir), privateRoot, user, mode) {}

ClerkForm::~ClerkForm() {
  // Closed as the window closes it, so the logic ends its edit mode and releases its locks.
  if (form_) form_->close();
}

host::form::UIObject& ClerkForm::object(const std::string& path) {
  host::form::UIObject* o = form_->find(path);
  if (!o) throw std::runtime_error("no object " + path);
  return *o;
}

void ClerkForm::key(int vk, bool ctrl, bool shift) {
  form_->editor()->pressKey(host::form::KeyInput{vk, "", ctrl, false, shift});
}

// A letter's key code is its capital, whatever its case: 'x' gives 120 - 97 + 65 = 88, as 'X'
// does, and the text alone carries the case. A '.' goes with code 0 and its text.
void ClerkForm::type(const std::string& text) {
  for (char c : text) {
    int vk = 0;
    if (c >= 'a' && c <= 'z') vk = c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') vk = c;
    form_->editor()->pressKey(host::form::KeyInput{vk, std::string(1, c), false, false, false});
  }
}

void ClerkForm::click(const std::string& path) {
  form_->editor()->click(object(path), std::nullopt);
}

// Uses a cursor of its own on the form's session; 0 is an open but empty table.
std::int64_t ClerkForm::count(const std::string& table) {
  host::TCursor cursor(*session_);
  return cursor.open(table) ? cursor.nRecords() : -1;
}

}  // namespace bench
