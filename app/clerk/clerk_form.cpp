/*
 * Holds one session and at most one form on it, and turns paths, keys and text into calls on the
 * form's editor. openSession() comes first, then openForm(); input and display need that form,
 * while count() needs only the session.
 */
#include "app/clerk/clerk_form.h"

#include <stdexcept>

#include "host/cursor.h"
#include "layout/invoice_layout.h"

namespace clerk {

host::StatusOr<std::unique_ptr<ClerkForm>> ClerkForm::openSession(
    const host::StoreLocation& shared, const std::string& privateRoot, const std::string& user,
    const host::Session::StoreWrapper& wrap) {
  std::unique_ptr<ClerkForm> c(new ClerkForm());
  HOST_ASSIGN_OR_RETURN(c->session_, host::Session::open(shared, privateRoot, user));
  if (wrap) c->session_->wrapStores(wrap);
  return c;
}

ClerkForm::~ClerkForm() {
  // The form's cursors go before the session they use.
  form_.reset();
  session_.reset();
}

host::Status ClerkForm::openForm(host::Env& env, host::form::Dialogs& dialogs,
                                 const FormOptions& options) {
  form_ = std::make_unique<host::form::Form>(
      options.spec ? *options.spec : layout::invoiceFormSpec(), *session_, env, dialogs);
  // The logic goes in before the form opens, so that it is there to answer the open event.
  if (options.installLogic) options.installLogic(*form_);
  host::Status s = options.openEvent == FormOptions::OpenEvent::kDelivered
                       ? form_->open(options.settings)
                       : form_->openEditor(options.settings);
  // Dropping the failed form keeps hasForm() false and lets openForm() be called again.
  if (!s) form_.reset();
  return s;
}

host::form::UIObject& ClerkForm::object(const std::string& path) {
  host::form::UIObject* o = form_->find(path);
  if (!o) throw std::invalid_argument("no object " + path);
  return *o;
}

void ClerkForm::key(int vk, bool ctrl, bool shift) {
  editor().pressKey(host::form::KeyInput{vk, "", ctrl, false, shift});
}

void ClerkForm::type(const std::string& text) {
  // Both cases of a letter share one key code while the text keeps its case: 'a' sends 65 with
  // "a", 'A' sends 65 with "A" and no shift flag, and '.' sends 0 with ".".
  for (char c : text) {
    int vk = 0;
    if (c >= 'a' && c <= 'z') vk = c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') vk = c;
    editor().pressKey(host::form::KeyInput{vk, std::string(1, c), false, false, false});
  }
}

void ClerkForm::click(const std::string& path, std::optional<int> row) {
  editor().click(object(path), row);
}

std::string ClerkForm::shown(const std::string& path, std::optional<int> row) {
  return editor().displayText(object(path), row);
}

std::int64_t ClerkForm::count(const std::string& table) {
  host::Cursor cursor(*session_);
  if (!cursor.open(table).isOk()) return -1;
  const host::StatusOr<std::int64_t> n = cursor.nRecords();
  // A table that opens but cannot be counted also gives -1, so test for it before comparing
  // counts.
  return n.isOk() ? *n : -1;
}

}  // namespace clerk
