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

// Reads MASTER.DB, DETAIL.DB and Entitylk; throws std::runtime_error when it cannot.
StoredInvoices readStore(host::Session& session);

class ClerkModel {
 public:
  // Takes in one clerk process's log, in the order it was written.
  void addLog(const std::string& path);
  // What the stored tables break of the logs' promises, one line per problem: a logged post
  // missing, a record nobody announced, a deleted invoice still there, a key drawn twice.
  std::vector<std::string> problems(const StoredInvoices& stored) const;
  // The kills the logs report, by step: "lock", "prior-state", "post", "commit", ...
  const std::map<std::string, int>& killsByStep() const { return kills_; }
  // Lines of the form "error ...": what a clerk saw that no clerk should.
  const std::vector<std::string>& errors() const { return errors_; }
  int invoicesMade() const { return static_cast<int>(drawn_.size()); }

 private:
  // An invoice as it stood, or was to stand, around a rollback or a delete.
  struct Whole {
    bool exists = false;
    std::string name;
    std::set<std::string> lines;
  };
  struct Expected {
    // kEither: a kill cut its rollback or delete, which must have happened whole or not at all.
    enum class State { kKnown, kUnknown, kAbsent, kEither } state = State::kKnown;
    Whole before, after;
    std::string step;
    std::string name;
    std::set<std::string> lines;
    std::set<std::string> announcedNames, announcedLines;  // writes that may have been cut
    bool committed = false;
    std::string committedName;
    std::set<std::string> committedLines;
  };
  std::map<std::string, Expected> invoices_;
  std::set<std::string> announcedInvoiceNames_;
  std::vector<std::string> drawn_;  // every invoice number handed out, in log order
  std::map<std::string, int> kills_;
  std::vector<std::string> errors_;
};

}  // namespace faults
