#pragma once
// Reaching the logic of an invoice form in a test: its form-level state.

#include "host/form/form.h"
#include "shell/form_handler.h"

namespace testsupport {

inline shell::InvoiceForm& invoiceOf(host::form::Form& form) {
  return static_cast<shell::FormHandler*>(form.root().handler())->invoice();
}

}  // namespace testsupport
