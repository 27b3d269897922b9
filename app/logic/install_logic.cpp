#include "app/logic/install_logic.h"

#include "host/form/form.h"

namespace invoiceform {

void installInvoiceLogic(host::form::Form& form) { (void)form; }

}  // namespace invoiceform
