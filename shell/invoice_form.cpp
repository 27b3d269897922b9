/*
 * Sets up the state the handlers share: three cursors on the form's own session, not yet opened
 * here.
 */
#include "shell/invoice_form.h"

#include <stdexcept>

#include "shell/codes.h"

namespace shell {

InvoiceForm::InvoiceForm(host::form::Form& form)
    : SequenceTC(form.session()),
      EntityLockTC(form.session()),
      HolderTC(form.session()),
      form_(form) {}

host::form::UIObject& InvoiceForm::object(std::string_view name) {
  host::form::UIObject* found = form_.find(name);
  if (!found) throw std::logic_error("the invoice form has no object " + std::string(name));
  return *found;
}

// Returns false so that a failing check can log and refuse in one statement: `return
// invoice_.fatalError();`.
bool InvoiceForm::fatalError() {
  form_.errorLog(UserError + UserErrorFatal, kFatalErrorText);
  return false;
}

}  // namespace shell
