#pragma once
// What a commit makes final: the locked invoice as stored now against its prior state, for the
// details of the commit's confirmation.

#include <string>

#include "data/history_entry.h"
#include "shell/invoice_form.h"

namespace entity {

// One line per change: the master record's fields changed from and to, line items added,
// changed and deleted (also those a filter hides), each value as the form's field shows it. "" when
// there is no prior state to compare with; reading it never fails the commit and leaves the error
// stack as it was.
// `reading`, when given, receives the records read (emptied when they could not be read), for
// the commit's entry in the history to use while they stay true (entity/history.h).
std::string describeChanges(shell::InvoiceForm& invoice, data::InvoiceReading* reading = nullptr);

}  // namespace entity
