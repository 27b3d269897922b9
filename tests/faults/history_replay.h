#pragma once
// The invoices rebuilt from their history alone, and their comparison with the tables: each
// entry, oldest first, takes the invoice from the state the entries before it left to the next
// (a delete to nothing, a takeover to the records as they stood then), so that an invoice no
// clerk holds must be exactly what its history says.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/invoice_history.h"
#include "host/session.h"

namespace faults {

// One invoice's records by field name: the master record's, and each line item's by item
// number.
struct ReplayedInvoice {
  using Fields = std::map<std::string, host::Value>;
  std::optional<Fields> master;
  std::map<std::string, Fields> lines;
  friend bool operator==(const ReplayedInvoice&, const ReplayedInvoice&) = default;
};

// Invoices by number.
using ReplayedInvoices = std::map<std::string, ReplayedInvoice>;

// The state the entries (newest first, as read) leave the invoice in, from `start`: nothing for
// an invoice made by a clerk, the invoice as it stood when the history began for one that was
// there before (the demo invoices, or those of a store made before the history table).
ReplayedInvoice replay(const std::vector<data::HistoryEntry>& newestFirst,
                       ReplayedInvoice start = {});

// The invoice as the shared tables hold it, in the same form (all fields but the keys and the
// link to the invoice).
ReplayedInvoice storedInvoice(host::Session& session, const std::string& invoice);
// Every invoice the shared tables hold.
ReplayedInvoices storedInvoices(host::Session& session);

// One line per invoice of the tables or of the history whose replay differs from the tables,
// both as text; each replay starts from the invoice's state in `before` (storedInvoices before
// any clerk began), if it has one. Throws std::runtime_error when a table cannot be read.
std::vector<std::string> replayProblems(host::Session& session, const ReplayedInvoices& before);

}  // namespace faults
