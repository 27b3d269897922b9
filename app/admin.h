#pragma once
// What invoicectl does to a shared directory outside the form: install the tables, add demo
// invoices, check integrity, and list invoices and entity locks.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/store_schema.h"
#include "host/form/display_format.h"
#include "host/session.h"
#include "host/store_factory.h"

namespace app {

class ProgressLine;

// Installs the four shared tables and the history at `where` (a directory is created when missing),
// with the counter at `counter`. Refuses, touching nothing, when any of them exists already. On a
// server the lock records of Entitylk are then each their holder's (TableStore::guardLockRecords).
//
// On a server the group roles kClerkRole and kReaderRole then get their rights on the tables
// (TableStore::grantAccess); the statements this user may not run itself are appended to
// `leftToRun` when given.
[[nodiscard]] host::Status installTables(const host::StoreLocation& where, double counter,
                                         std::vector<std::string>* leftToRun = nullptr);
[[nodiscard]] inline host::Status installTables(const std::string& directory, double counter) {
  return installTables(host::StoreLocation::directory(directory), counter);
}

// Brings the store at `where` from schema version 1 to this program's (app/store_schema.h), in
// one transaction, with what it lacks (`added` says which): Entitylk made again with its
// LockedSince field, holding the same lock records, each with LockedSince blank (unknown: its
// holder's warning names no time), and the History table; on a server guarded and granted as
// installTables does. `from` is the version found; a store already at this version, or at none,
// is left as it is (ok, `from` says which). kTableInUse while any form has Entitylk open when
// it must be made again: the forms are closed first.
[[nodiscard]] host::Status upgradeStore(const host::StoreLocation& where, int& from,
                                        MissingFromSchema& added,
                                        std::vector<std::string>* leftToRun = nullptr);

// The server's group roles: a clerk's role is a member of kClerkRole, which may read and write
// the records (and nothing else); kReaderRole may read them, for reports.
inline constexpr const char* kClerkRole = "invoiceform_clerk";
inline constexpr const char* kReaderRole = "invoiceform_reader";

// Adds a few invoices with line items, their keys drawn from the counter as the form draws
// them. `today` dates them.
// Brings the store's own bookkeeping at `where` up to this version's layout (see
// TableStore::upgradeLayout), with the lock records' guard installed again, all in one
// transaction: a failure leaves the store as it was. `from` is the layout found, 0 when there
// was nothing to do.
[[nodiscard]] host::Status upgradeStoreLayout(const host::StoreLocation& where, int& from);

[[nodiscard]] host::Status addDemoInvoices(host::Session& session, host::Date today);

struct EntityLockInfo {
  std::string invoice;
  std::string user;
  bool held = false;  // a running form holds it; otherwise stale, left by a program that ended
  bool invoiceExists = true;  // MASTER.DB has the invoice: a stale lock of one gone blocks nobody
};

// Every lock record, held or stale (asked without taking any lock), and whether its invoice
// is still there.
[[nodiscard]] host::Status listEntityLocks(host::Session& session,
                                           std::vector<EntityLockInfo>& out);

// Deletes the stale lock records: each is locked first, so that one a form takes over
// meanwhile is kept (and listed in `kept`), never a held one. The removal of the stale lock of
// an invoice that is there is recorded in its history as a takeover by this session's user at
// `at`, with the invoice as it stands: what the ended program had posted has no entry
// otherwise, and the next clerk locks the invoice afresh.
[[nodiscard]] host::Status removeStaleLocks(host::Session& session,
                                            std::vector<EntityLockInfo>& removed,
                                            std::vector<EntityLockInfo>& kept,
                                            std::chrono::system_clock::time_point at);

struct CheckReport {
  std::vector<std::string> problems;
  std::vector<EntityLockInfo> locks;
  std::int64_t invoices = 0;
  std::int64_t lineItems = 0;
  double counter = 0;
  // Problems that stand in `problems` only within a line such as "DETAIL.DB: 30 more ...", beyond
  // the one that line counts for.
  std::int64_t countedOnly = 0;
  bool ok() const { return problems.empty(); }
  // Every problem found, listed or counted.
  std::int64_t problemCount() const {
    return static_cast<std::int64_t>(problems.size()) + countedOnly;
  }
};

// Checks the store and the invoice tables. `progress`, when given, shows each phase, and how
// far the store's own check of its file has come where the store can tell.
[[nodiscard]] host::Status checkTables(host::Session& session, CheckReport& report,
                                       ProgressLine* progress);

// Prints each invoice with its line items, its numbers in `settings`.
[[nodiscard]] host::Status printInvoices(host::Session& session,
                                         const host::form::RegionalSettings& settings,
                                         std::ostream& out);

// Visits every record of a table in key order, in batches.
[[nodiscard]] host::Status forEachRecord(host::TableStore& store, const host::TableSchema& schema,
                                         const std::function<void(const host::StoredRow&)>& visit);

}  // namespace app
