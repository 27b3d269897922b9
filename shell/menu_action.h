#pragma once
// The page's menu handling: a request to close the form while in edit mode first leaves edit
// mode, with its commit; refused or failed, the form stays open in edit mode.

#include "host/form/event.h"
#include "shell/invoice_form.h"

namespace shell {

void menuAction(InvoiceForm& invoice, host::form::Event& eventInfo);

}  // namespace shell
