#pragma once
// The prior state: copies of the locked invoice's master record and line items, as they stood
// when the lock was taken, in the two copy tables of the private directory. They exist while
// the entity lock is held; the rollback restores from them.

#include "shell/invoice_form.h"

namespace entity {

// Creates both copy tables afresh (replacing any left over) and fills them from the stored
// records; for a new invoice both stay empty. A save that fails part-way removes the copy
// tables it created, so that no rollback can restore from a partial copy.
bool doSavePriorState(shell::InvoiceForm& invoice);
// Deletes the copy tables; true when none is left. A missing copy is no error.
bool doRemovePriorState(shell::InvoiceForm& invoice);

}  // namespace entity
