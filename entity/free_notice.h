#pragma once
// The notice that a held invoice is free: a clerk refused an invoice because another user holds
// it is told on the status line that a notice will follow, and once the holder has committed,
// rolled back or deleted it (the lock record is gone) or its program has ended (the record's
// lock is no longer held), the status line says that the invoice is free. The lock is only
// looked at, never taken: the clerk takes it as before, with the next change.

#include <string>

#include "shell/invoice_form.h"

namespace entity {

// The status line's offer, for the holder named: "Held by alice: you will be told when it is
// free".
std::string freeNoticeOffer(const std::string& holder);
// Whether a status text is the offer above, as against the bare "Held by alice".
bool isFreeNoticeOffer(std::string_view text);

// After a refusal: the invoice shown is awaited, its lock record being the one EntityLockTC
// stands on, and the offer is shown. One invoice is awaited at a time: the latest refused.
void awaitFreeInvoice(shell::InvoiceForm& invoice, const std::string& holder);

// Looks whether the awaited invoice is free, after the form has looked at the store: the lock
// record is read again only when the store's change stamp moved (the holder's commit, rollback
// or delete changes it), and its lock is probed, which is how a holder's end shows (it changes
// nothing stored). Shows "Invoice N is free now" once and awaits nothing more; a record held by
// this form itself (the clerk took the lock again) ends the wait without a word. Leaves the
// error stack as it was.
void checkFreeInvoice(shell::InvoiceForm& invoice);

}  // namespace entity
