#pragma once
// The prior state: copies of the locked invoice's master record and line items, as they stood
// when the lock was taken, in the two copy tables of the private directory. They exist while
// the entity lock is held; the rollback restores from them.

#include "shell/invoice_form.h"

namespace entity {

// Creates both copy tables afresh (replacing any left over) and fills them from the stored
// records; for a new invoice both stay empty. The copies and the record that vouches for
// them are one transaction of the private tables, that record written last: a save that
// fails part-way leaves no prior state of the invoice, so no rollback restores from a part.
bool doSavePriorState(shell::InvoiceForm& invoice);
// Whether the private tables hold a complete prior state of the invoice this form holds
// locked, and then whether it was new when locked. Pushes nothing.
bool readPriorState(shell::InvoiceForm& invoice, bool& wasNew);
// Deletes the prior state, what vouches for it first; true when none is left. A missing copy
// is no error.
bool doRemovePriorState(shell::InvoiceForm& invoice);

}  // namespace entity
