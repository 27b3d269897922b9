#pragma once
// The invoice's history: each commit, rollback and delete of an invoice, and each takeover of
// a stale lock, written to the History table (data/invoice_tables.h) inside the store
// transaction of the step it records, by the clerk who holds the entity lock, so that an
// invoice's entries are numbered one after the other without a race.
//
// A store made before the table keeps no history: the step goes on without it, and the clerk
// is told so once on the status line.

#include <string>

#include "data/history_entry.h"
#include "shell/invoice_form.h"

namespace entity {

enum class HistoryStep { kCommit, kRollback, kDelete };

// Writes the step's entry for the invoice this form holds locked: who, when, and for each
// record that the step changes its old and new values. The commit compares the prior state
// (old) with the shared tables (new); the rollback the shared tables (old) with the prior
// state it restores (new); the delete the prior state with nothing. A commit without a
// complete prior state records the invoice as it stands. Requires the caller's transaction of
// the shared tables to be begun, and the step's writes not yet made. False, with the store's
// entry pushed, when a read or write fails.
// `known`, when given, is the invoice as read earlier in the step (the commit's question): used
// instead of reading again while none of the tables it was read from has changed since.
bool recordHistory(shell::InvoiceForm& invoice, HistoryStep step,
                   const data::InvoiceReading* known = nullptr);

// Writes the takeover of the invoice's stale lock from `fromUser`, with the invoice as it
// stands (what the ended program had posted is in it). Same requirements as recordHistory.
bool recordTakeover(shell::InvoiceForm& invoice, const std::string& fromUser);

}  // namespace entity
