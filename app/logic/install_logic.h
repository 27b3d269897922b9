#pragma once
// Attaches the invoice form's logic (the form-level handlers, the page's router, the master and
// detail handlers, the buttons) to a freshly built invoice form. The window and the headless
// driver call it on every form they open, so both run exactly the same logic.

namespace host::form {
class Form;
}

namespace app::logic {

void installInvoiceLogic(host::form::Form& form);

}  // namespace app::logic
