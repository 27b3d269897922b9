#pragma once
// The "Held by" notice: when the invoice shown is held by another user, the status line says
// so as soon as it is shown, before the first keystroke would be refused. The lock is only
// probed, never taken, so the notice can never delay or disturb the holder.

#include "shell/invoice_form.h"

namespace entity {

// One indexed read of the lock table for the invoice shown; shows "Held by " and the holder's
// name on the status line when another running form holds it. Leaves the error stack as it was.
void showHolder(shell::InvoiceForm& invoice);

}  // namespace entity
