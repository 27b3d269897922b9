#pragma once
// What the clerks' logs say must be in the shared tables, and the check of the tables against
// it. Each invoice belongs to the clerk process that made it, so its log alone tells its state.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/session.h"

namespace faults {

// The invoices and line items as stored: invoice number to name and line descriptions.
struct StoredInvoices {
  struct Invoice {
    std::string name;
    std::multiset<std::string> lines;
  };
  std::map<std::string, Invoice> invoices;
  std::map<std::string, std::string> locks;  // Entitylk: invoice to user
};

// Reads MASTER.DB, DETAIL.DB and Entitylk whole; throws std::runtime_error, with the store's
// message, when a table cannot be opened or read to its end.
StoredInvoices readStore(host::Session& session);

class ClerkModel {
 public:
  // Takes in one clerk process's log, in the order it was written.
  void addLog(const std::string& path);
  // What the stored tables break of the logs' promises, one line per problem: a logged post
  // missing, a record nobody announced, an invoice that a killed commit, rollback or delete
  // left neither wholly as before it nor wholly as after it, a lock record of an invoice that
  // is gone or whose last step ended (or of a number never used, beyond one per post of a new
  // invoice that a kill cut), a key drawn twice.
  std::vector<std::string> problems(const StoredInvoices& stored) const;
  // The kills the logs report, by step: "lock", "prior-state", "post", "commit", ...
  const std::map<std::string, int>& killsByStep() const { return kills_; }
  // Of those, the kills that landed while the step's transaction of the shared tables was open.
  const std::map<std::string, int>& killsInTransaction() const { return killsInTransaction_; }
  int kills() const;
  // Lines of the form "error ...": what a clerk saw that no clerk should.
  const std::vector<std::string>& errors() const { return errors_; }
  int invoicesMade() const { return static_cast<int>(drawn_.size()); }

 private:
  // An invoice as it stood, or was to stand, around a step that a kill may cut.
  struct Whole {
    bool exists = false;
    std::string name;
    std::set<std::string> lines;
  };
  struct Expected {
    // kKnown: as logged, give or take the writes announced and not confirmed (a kill cut
    // them). kEither: a kill cut its commit, rollback or delete, which must have happened
    // wholly or not at all. kAbsent: deleted, or a new invoice rolled back.
    enum class State { kKnown, kEither, kAbsent } state = State::kKnown;
    Whole before, after;  // of the step a kill cut (kEither)
    std::string step;     // the step begun last
    bool stepEnded = false;
    std::string name;
    std::set<std::string> lines;
    std::set<std::string> announcedNames, announcedLines;  // writes that may have been cut
    bool committed = false;
    Whole atCommit;  // as its last commit left it
  };
  std::map<std::string, Expected> invoices_;
  std::set<std::string> announcedInvoiceNames_;
  std::vector<std::string> drawn_;  // every invoice number handed out, in log order
  int cutNewInvoices_ = 0;          // logs that end inside the post of a new invoice
  std::map<std::string, int> kills_, killsInTransaction_;
  std::vector<std::string> errors_;
};

}  // namespace faults
