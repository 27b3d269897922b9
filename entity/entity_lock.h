#pragma once
// The entity lock: one user at a time changes an invoice. It is held through the record lock
// that EntityLockTC keeps on the invoice's record in "Entitylk"; a record nobody holds is left
// by a program that ended, and the next user who locks the invoice takes it over.

#include "shell/invoice_form.h"

namespace entity {

// Whether the invoice shown is entity locked by this form; changes nothing.
bool isEntityLocked(shell::InvoiceForm& invoice);

// The page's procedures; only the page's router calls them. Each may be entered again:
// locking what this form holds, and unlocking when nothing is held, succeed and change nothing.
bool doLockEntity(shell::InvoiceForm& invoice);
bool doUnlockEntity(shell::InvoiceForm& invoice);
// Releases whatever entity lock the form holds, without comparing it with the invoice shown.
bool doRemoveEntityLock(shell::InvoiceForm& invoice);

}  // namespace entity
