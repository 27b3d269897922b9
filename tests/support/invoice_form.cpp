#include "tests/support/invoice_form.h"

#include <stdexcept>

#include "app/admin.h"
#include "app/logic/install_logic.h"
#include "layout/invoice_layout.h"

namespace testsupport {

void installInvoiceTables(const std::string& dir, bool demo) {
  installInvoiceTables(host::StoreLocation::directory(dir), demo);
}

void installInvoiceTables(const host::StoreLocation& where, bool demo) {
  host::Status s = app::installTables(where, 1);
  if (!s) throw std::runtime_error(s.message());
  if (!demo) return;
  std::unique_ptr<host::Session> session;
  s = host::Session::open(where, "", "installer", session);
  if (s) s = app::addDemoInvoices(*session, *host::Date::fromYmd(2026, 12, 22));
  if (!s) throw std::runtime_error(s.message());
}

InvoiceFormUser::InvoiceFormUser(const std::string& sharedDir, const std::string& privateRoot,
                                 const std::string& user, Logic logic,
                                 const std::function<void(host::Session&)>& beforeForm)
    : InvoiceFormUser(host::StoreLocation::directory(sharedDir), privateRoot, user, logic,
                      beforeForm) {}

InvoiceFormUser::InvoiceFormUser(const host::StoreLocation& shared, const std::string& privateRoot,
                                 const std::string& user, Logic logic,
                                 const std::function<void(host::Session&)>& beforeForm)
    : user_(shared, privateRoot, user) {
  if (beforeForm) beforeForm(user_.session());
  form_ = std::make_unique<host::form::Form>(layout::invoiceFormSpec(), user_.session(),
                                             user_.env(), user_.dialogs());
  if (logic == Logic::kInstalled) invoiceform::installInvoiceLogic(*form_);
  // The host alone is opened without the form's open event, which only logic answers.
  const host::form::RegionalSettings settings = host::form::RegionalSettings::fixedForScripts();
  host::Status s = logic == Logic::kInstalled ? form_->open(settings) : form_->openEditor(settings);
  if (!s) throw std::runtime_error(s.message());
}

host::form::UIObject& InvoiceFormUser::object(const std::string& path) {
  host::form::UIObject* o = form_->find(path);
  if (!o) throw std::runtime_error("no object " + path);
  return *o;
}

void InvoiceFormUser::key(int vk, bool ctrl, bool shift) {
  editor().pressKey(host::form::KeyInput{vk, "", ctrl, false, shift});
}

void InvoiceFormUser::type(const std::string& text) {
  for (char c : text) {
    // Letters and digits have key codes of their own; other characters come by their text.
    int vk = 0;
    if (c >= 'a' && c <= 'z') vk = c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') vk = c;
    editor().pressKey(host::form::KeyInput{vk, std::string(1, c), false, false, false});
  }
}

void InvoiceFormUser::click(const std::string& path, std::optional<int> row) {
  editor().click(object(path), row);
}

std::string InvoiceFormUser::shown(const std::string& path, std::optional<int> row) {
  return editor().displayText(object(path), row);
}

}  // namespace testsupport
