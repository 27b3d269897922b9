#pragma once
// The page's menu handling: a request to close the form while in edit mode first leaves edit
// mode, with its commit; refused or failed, the form stays open in edit mode. A form whose
// connection to the shared tables is lost cannot commit: it says so, and closes.

#include "host/form/event.h"
#include "shell/invoice_form.h"

namespace shell {

// Shown as a warning by the close of a form whose connection to the shared tables is lost.
inline constexpr const char* kLostConnectionOnClose =
    "The connection to the invoice store was lost: the changes to this invoice cannot be saved. "
    "Another clerk can take the invoice over.";

void menuAction(InvoiceForm& invoice, host::form::Event& eventInfo);

}  // namespace shell
