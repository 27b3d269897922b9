/*
 * Installs, upgrades, fills, cleans and prints the shared invoice store. The functions that change
 * its structure share one pattern: open the store, begin a transaction, carry a single Status
 * through the steps so that the first failure skips the rest, then commit or roll back, and hand
 * results to the caller after the commit. forEachRecord is the common reader beneath the upgrade,
 * the lock listing and the printout. Stale lock removal starts from the lock listing, which may be
 * out of date by then, so it finds and locks each record again before touching it.
 */
#include "app/admin.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <set>

#include "app/invoice_tables_found.h"
#include "app/store_schema.h"
#include "data/history_entry.h"
#include "data/invoice_tables.h"
#include "host/cursor.h"
#include "host/form/display_format.h"
#include "shell/counter.h"

namespace app {

using host::Status;
using host::Value;

namespace {

// Returns from the enclosing function with the failure of `expr`, told after `context`.
#define RETURN_IF_ERROR_IN(context, expr)                                        \
  do {                                                                           \
    const ::host::Status status_ = (expr);                                       \
    if (!status_.isOk()) return status_.prefixed((context) + std::string(": ")); \
  } while (0)

// A directory made here is this account's alone: the invoices in it are read by no other
// account until the office shares it on purpose (a group and its modes, docs/storage.md).
Status makeDirectory(const std::string& path) {
  // Creates each parent in turn, since mkdir makes one level at a time. For "/srv/inv" the
  // prefixes are "/srv" (i = 4) and "/srv/inv" (i = 8). Starting at 1 keeps a leading slash from
  // yielding an empty prefix, and an empty path creates nothing and returns ok.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string partial = path.substr(0, i);
      // EEXIST is accepted so that existing parents, and a repeated call, do not fail. Mode 0700
      // applies to directories made here; those already there keep their own.
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
        return Status::error(host::kStoreFault,
                             "Cannot create " + partial + ": " + std::strerror(errno));
      }
    }
  }
  return Status::ok();
}

// The rights the clerks and the readers need, granted; what this user may not grant itself is
// appended to `left`, for an administrator.
Status grantInto(host::TableStore& store, std::vector<std::string>& left) {
  HOST_ASSIGN_OR_RETURN(
      const std::vector<std::string> notGranted,
      store.grantAccess(kClerkRole, kReaderRole, {std::string(data::kHistoryTable)}));
  // Appended rather than assigned, so that statements already in the caller's list stay.
  left.insert(left.end(), notGranted.begin(), notGranted.end());
  return Status::ok();
}

}  // namespace

// Reads up to 1000 records at a time and continues after the last one seen, so memory stays
// bounded by the batch. With 2500 records the reads give 1000, 1000 and 500, and the short batch
// ends the walk; with exactly 2000 a third, empty read ends it. It relies on read replacing the
// contents of `rows`. The visitor returns nothing and so cannot stop the walk: a caller that wants
// to must keep a flag of its own, as printInvoices does.
Status forEachRecord(host::TableStore& store, const host::TableSchema& schema,
                     const std::function<void(const host::StoredRow&)>& visit) {
  constexpr std::size_t kBatch = 1000;
  std::vector<host::StoredRow> rows;
  HOST_RETURN_IF_ERROR(store.read(schema, {}, host::Seek::kFirst, nullptr, kBatch, rows));
  while (!rows.empty()) {
    for (const host::StoredRow& row : rows) visit(row);
    if (rows.size() < kBatch) break;
    // A copy, because read refills `rows` while it still needs the position to continue from; a
    // reference into `rows` would change under it.
    const host::StoredRow last = rows.back();
    HOST_RETURN_IF_ERROR(store.read(schema, {}, host::Seek::kAfter, &last, kBatch, rows));
  }
  return Status::ok();
}

Status installTables(const host::StoreLocation& where, double counter,
                     std::vector<std::string>* leftToRun) {
  // Checked before the directory or the store is touched, so a bad counter leaves no trace. The
  // finite test refuses NaN and infinities, and the floor comparison refuses fractions: 2.5
  // differs from its floor 2.
  if (!std::isfinite(counter) || counter != std::floor(counter) || counter < 1 ||
      counter > data::kLargestKey) {
    return Status::error(host::kValueDoesNotFit,
                         "The counter must be a whole number from 1 to 999999999999");
  }
  // Other kinds of location have no directory to make; their text is left to openStore.
  if (where.kind == host::StoreLocation::Kind::kDirectory)
    HOST_RETURN_IF_ERROR(makeDirectory(where.text));
  HOST_ASSIGN_OR_RETURN(const std::unique_ptr<host::TableStore> store,
                        host::openStore(where, host::StoreOpen::kCreate));
  // Every table is looked for before the first one is created, so that a single leftover table
  // refuses the whole install.
  for (const host::TableSchema& schema : data::installedSchemas()) {
    HOST_ASSIGN_OR_RETURN(std::optional<host::TableSchema> existing, store->findTable(schema.name));
    if (existing) {
      return Status::error(host::kTableExists, "Table " + existing->name + " already exists in " +
                                                   store->location() + "; nothing was installed");
    }
  }
  // One transaction: an install that fails half-way leaves nothing behind, and the next one
  // can succeed.
  HOST_RETURN_IF_ERROR(store->beginTransaction());
  // Kept apart from `leftToRun` until the commit, so that a failed install gives the caller no
  // statements for tables that were rolled back.
  std::vector<std::string> left;
  Status s = Status::ok();
  // Once a step has failed, `s` makes each later one a no-op and control falls through to the
  // rollback. The tables come first because the guard, the grants and the counter record all need
  // them.
  for (const host::TableSchema& schema : data::installedSchemas())
    if (s) s = store->createTable(schema);
  if (s) s = store->guardLockRecords(data::entityLockSchema(), "UserID");
  if (s) s = grantInto(*store, left);
  // The first counter record, from which keys are later drawn.
  if (s) s = store->insert(data::sequenceSchema(), {Value::number(counter)}, nullptr).status();
  if (s)
    s = store->commitTransaction();
  else
    store->rollbackTransaction();
  if (s && leftToRun) leftToRun->insert(leftToRun->end(), left.begin(), left.end());
  return s;
}

// Returns the layout found, or 0 when nothing had to be done. In both cases the transaction is
// committed, and any failure on the way rolls it back and is returned instead.
host::StatusOr<int> upgradeStoreLayout(const host::StoreLocation& where) {
  HOST_ASSIGN_OR_RETURN(const std::unique_ptr<host::TableStore> store,
                        host::openStore(where, host::StoreOpen::kUpgrade));
  int from = 0;
  HOST_RETURN_IF_ERROR(store->beginTransaction());
  Status s = Status::ok();
  if (host::StatusOr<int> upgraded = store->upgradeLayout(); upgraded)
    from = *upgraded;
  else
    s = std::move(upgraded).status();
  // The guard reads the record locks, whose form the layout gives.
  std::optional<host::TableSchema> locks;
  // The guard is put back when the layout really changed and the store has the lock table. A store
  // without that table is still upgraded, just without a guard.
  if (s && from != 0) {
    host::StatusOr<std::optional<host::TableSchema>> found =
        store->findTable(data::kEntityLockTable);
    if (found)
      locks = *std::move(found);
    else
      s = std::move(found).status();
  }
  if (s && locks) s = store->guardLockRecords(data::entityLockSchema(), "UserID");
  if (s)
    s = store->commitTransaction();
  else
    store->rollbackTransaction();
  if (!s) return s;
  return from;
}

// Works in two stages: everything that can refuse the upgrade is checked first, with nothing
// changed, and the tables are altered afterwards in one transaction. The two lacks, the lock time
// field and the history table, are handled independently, so a store missing one of them gets just
// that one.
Status upgradeStore(const host::StoreLocation& where, int& from, MissingFromSchema& added,
                    std::vector<std::string>* leftToRun) {
  // Cleared first, so that an early return or a failure reports nothing as added.
  added = {};
  HOST_ASSIGN_OR_RETURN(const std::unique_ptr<host::TableStore> store,
                        host::openStore(where, host::StoreOpen::kExisting));
  std::string why;
  MissingFromSchema missing;
  HOST_RETURN_IF_ERROR(storeSchemaVersion(*store, from, why, &missing));
  if (from != 1) return Status::ok();
  const std::string name(data::kEntityLockTable);
  // A form holding a lock would lose it when its record is made again.
  if (missing.lockTime) {
    // Claimed before the lock records are read, so that the copy in `rows` still matches the table
    // when it is dropped.
    if (Status s = store->claimTableExclusive(name); !s) {
      return Status::error(s.code(), "Table " + name + " is in use in " + store->location() +
                                         ": close every invoice form on it, then upgrade again");
    }
  }
  // Gives the claim back on every way out, early returns included. It is declared after `store`
  // and `name`, so it is destroyed before them and its references are still valid when it runs.
  struct Released {
    host::TableStore& store;
    const std::string& name;
    bool claimed;
    ~Released() {
      if (claimed) store.releaseTableExclusive(name);
    }
  } released{*store, name, missing.lockTime};
  std::optional<host::TableSchema> old;
  // Holds all lock records in memory, because dropping the old table takes them with it.
  std::vector<host::StoredRow> rows;
  if (missing.lockTime) {
    HOST_ASSIGN_OR_RETURN(old, store->findTable(name));
    if (!old) return Status::error(host::kNoSuchTable, "Table " + name + " is missing");
    HOST_RETURN_IF_ERROR(
        forEachRecord(*store, *old, [&](const host::StoredRow& row) { rows.push_back(row); }));
  }
  const host::TableSchema current = data::entityLockSchema();
  // The lock table made again states its rules, which records another client wrote may break:
  // they are named and nothing is changed, rather than some of them dropped.
  std::string broken;
  for (const host::StoredRow& row : rows) {
    for (const host::FieldRule& rule : current.rules) {
      const auto at = static_cast<std::size_t>(rule.field);
      // A rule on a field that the old records do not have yet is skipped: there is no value to
      // test.
      if (at < row.values.size() && !rule.allows(row.values[at])) {
        broken +=
            (broken.empty() ? "" : ", ") + std::string("\"") + row.values[at].toString() + "\"";
        // One broken rule is enough; the record is named once, by the value that broke it.
        break;
      }
    }
  }
  if (!broken.empty())
    return Status::error(host::kBadValue,
                         "Table " + name + " in " + store->location() +
                             " holds lock records whose invoice number is not a key of 12 "
                             "digits (" +
                             broken + "): delete them, then upgrade again");
  // Both changes in one transaction: a failure leaves the store as it was, at version 1.
  HOST_RETURN_IF_ERROR(store->beginTransaction());
  std::vector<std::string> left;
  Status s = Status::ok();
  if (missing.lockTime) {
    // Dropped by its old structure and created by the current one under the same name, so the old
    // table must go first.
    s = store->dropTable(*old);
    if (s) s = store->createTable(current);
    for (const host::StoredRow& row : rows) {
      if (!s) break;
      std::vector<Value> values = row.values;
      // Values are carried over by position and the row is padded with default ones, so a field
      // new to this table must come after the old ones.
      values.resize(current.fields.size());
      s = store->insert(current, values, nullptr).status();
    }
    // Installed again because the guard belonged to the table just dropped.
    if (s) s = store->guardLockRecords(current, "UserID");
  }
  if (s && missing.history) s = store->createTable(data::historySchema());
  // Comes after both tables are made, so that the grants cover the new ones too.
  if (s) s = grantInto(*store, left);
  if (s)
    s = store->commitTransaction();
  else
    store->rollbackTransaction();
  if (!s) return s;
  added = missing;
  if (leftToRun) leftToRun->insert(leftToRun->end(), left.begin(), left.end());
  return s;
}

// Draws ten keys in all: one for each of the four invoices and one for each of the six line items,
// an invoice's key before those of its lines. No transaction is opened here, so a failure part-way
// does not take back the records added before it.
Status addDemoInvoices(host::Session& session, host::Date today) {
  struct Line {
    double quantity;
    const char* description;
    double amount;
  };
  struct Invoice {
    const char* name;
    int daysAgo;
    std::vector<Line> lines;
  };
  // The last invoice has no lines, which gives a total of 0 and shows an empty invoice.
  const std::vector<Invoice> invoices = {
      {"Acme Hardware",
       9,
       {{2, "Claw hammer", 31.90}, {10, "Box of nails", 42.50}, {1, "Spirit level", 18.75}}},
      {"Bakker & Sons", 5, {{4, "Oak shelf", 236.00}, {8, "Shelf bracket", 27.20}}},
      {"Northwind Traders", 2, {{1, "Consulting, one day", 1250.00}}},
      {"Harbour Cafe", 0, {}},
  };
  const std::string cannotAdd = "Cannot add demo invoices";
  host::Cursor master(session), detail(session);
  RETURN_IF_ERROR_IN(cannotAdd, master.open(data::kMasterTable));
  RETURN_IF_ERROR_IN(cannotAdd, master.edit());
  RETURN_IF_ERROR_IN(cannotAdd, detail.open(data::kDetailTable));
  RETURN_IF_ERROR_IN(cannotAdd, detail.edit());
  for (const Invoice& invoice : invoices) {
    std::string number;
    HOST_RETURN_IF_ERROR(shell::drawKey(session, number));
    double total = 0;
    // The amount is already that of the whole line, so it is not multiplied by the quantity: the
    // first invoice comes to 31.90 + 42.50 + 18.75 = 93.15.
    for (const Line& line : invoice.lines) total += line.amount;
    // A day number that makes no valid date leaves the field blank instead of failing.
    const auto date = host::Date::fromDayNumber(today.dayNumber() - invoice.daysAgo);
    // Grouped in a lambda so that a failure at any step gets the same prefix below. The status of
    // unlockRecord is part of the result, so an error on releasing the record counts as a failure
    // to add it.
    const auto addInvoice = [&]() -> Status {
      HOST_RETURN_IF_ERROR(master.insertRecord());
      HOST_RETURN_IF_ERROR(master.setFieldValue("InvoiceNumber", Value::text(number)));
      HOST_RETURN_IF_ERROR(master.setFieldValue("Name", Value::text(invoice.name)));
      HOST_RETURN_IF_ERROR(master.setFieldValue("Amount", Value::number(total)));
      HOST_RETURN_IF_ERROR(
          master.setFieldValue("Date", date ? Value::date(*date) : Value::blank()));
      return master.unlockRecord();
    };
    RETURN_IF_ERROR_IN(std::string("Cannot add demo invoice"), addInvoice());
    // Restarts for each invoice, so its lines are numbered from 1.
    int sequence = 0;
    for (const Line& line : invoice.lines) {
      std::string item;
      HOST_RETURN_IF_ERROR(shell::drawKey(session, item));
      const auto addLine = [&]() -> Status {
        HOST_RETURN_IF_ERROR(detail.insertRecord());
        HOST_RETURN_IF_ERROR(detail.setFieldValue("itemNumber", Value::text(item)));
        HOST_RETURN_IF_ERROR(detail.setFieldValue("SequenceNumber", Value::integer(++sequence)));
        HOST_RETURN_IF_ERROR(detail.setFieldValue("InvoiceNumber", Value::text(number)));
        HOST_RETURN_IF_ERROR(detail.setFieldValue("Quantity", Value::number(line.quantity)));
        HOST_RETURN_IF_ERROR(detail.setFieldValue("Description", Value::text(line.description)));
        HOST_RETURN_IF_ERROR(detail.setFieldValue("Amount", Value::number(line.amount)));
        return detail.unlockRecord();
      };
      RETURN_IF_ERROR_IN(std::string("Cannot add demo line item"), addLine());
    }
  }
  RETURN_IF_ERROR_IN(cannotAdd, master.close());
  RETURN_IF_ERROR_IN(cannotAdd, detail.close());
  return Status::ok();
}

// Collects the lock records first and then asks about each one: whether somebody holds it, and
// whether its invoice exists.
host::StatusOr<std::vector<EntityLockInfo>> listEntityLocks(host::Session& session) {
  HOST_ASSIGN_OR_RETURN(const host::TableRef ref, session.resolve(data::kEntityLockTable));
  HOST_ASSIGN_OR_RETURN(std::optional<host::TableSchema> schema, ref.store->findTable(ref.name));
  if (!schema)
    return Status::error(host::kNoSuchTable,
                         "Table Entitylk does not exist in " + ref.store->location());
  // Positions are looked up by name, as the table found may differ from the current structure; a
  // missing field is reported rather than used as an index of -1.
  const int entity = schema->fieldIndex("EntityID"), user = schema->fieldIndex("UserID");
  if (entity < 0 || user < 0)
    return Status::error(host::kDamagedTable, "Table Entitylk lacks EntityID or UserID");
  std::vector<host::StoredRow> rows;
  HOST_RETURN_IF_ERROR(
      forEachRecord(*ref.store, *schema, [&](const host::StoredRow& row) { rows.push_back(row); }));
  HOST_ASSIGN_OR_RETURN(const host::TableRef masterRef, session.resolve(data::kMasterTable));
  HOST_ASSIGN_OR_RETURN(std::optional<host::TableSchema> master,
                        masterRef.store->findTable(masterRef.name));
  std::vector<EntityLockInfo> locks;
  for (const host::StoredRow& row : rows) {
    EntityLockInfo info{row.values[static_cast<std::size_t>(entity)].toString(),
                        row.values[static_cast<std::size_t>(user)].toString(), false};
    HOST_ASSIGN_OR_RETURN(info.held, session.probeRecordLock(ref, row.id));
    // Without a master table the existence of the invoice cannot be asked, and `invoiceExists`
    // keeps its default of true.
    if (master) {
      // One look in the key's index: an invoice by its number.
      host::ViewSpec byKey;
      byKey.filter = {{0, Value::text(info.invoice)}};
      HOST_ASSIGN_OR_RETURN(const std::int64_t n, masterRef.store->count(*master, byKey));
      info.invoiceExists = n > 0;
    }
    locks.push_back(std::move(info));
  }
  return locks;
}

// Held locks are passed over and appear in neither list; a stale one ends in `removed` or, if it
// can no longer be found or locked, in `kept`.
host::StatusOr<StaleLockRemoval> removeStaleLocks(host::Session& session,
                                                  std::chrono::system_clock::time_point at) {
  HOST_ASSIGN_OR_RETURN(const std::vector<EntityLockInfo> locks, listEntityLocks(session));
  HOST_ASSIGN_OR_RETURN(std::optional<host::TableSchema> history,
                        session.sharedStore().findTable(data::kHistoryTable));
  // The entry, whole or not at all, while the lock is held; the lock record goes after it,
  // outside it, so that no form finds it unlocked while it still stands.
  auto recordTakeover = [&](const EntityLockInfo& lock) -> Status {
    host::TableStore& store = session.sharedStore();
    HOST_RETURN_IF_ERROR(store.beginTransaction());
    // Dereferences `history`, so it may be called only when that table was found; the loop below
    // checks this.
    Status s = data::writeTakeover(session, *history, Value::text(lock.invoice), session.userName(),
                                   data::historyTime(at), lock.user);
    if (s)
      s = store.commitTransaction();
    else
      store.rollbackTransaction();
    return s;
  };
  host::Cursor c(session);
  RETURN_IF_ERROR_IN(std::string("Cannot open Entitylk"), c.open(data::kEntityLockTable));
  RETURN_IF_ERROR_IN(std::string("Cannot open Entitylk"), c.edit());
  StaleLockRemoval done;
  for (const EntityLockInfo& lock : locks) {
    if (lock.held) continue;
    // Taken over since it was listed, or already gone: left as it is.
    if (!c.qLocate(Value::text(lock.invoice)).isOk() || !c.lockRecord().isOk()) {
      done.kept.push_back(lock);
      continue;
    }
    // Written before the deletion, so that a failure here leaves the lock record standing. Without
    // a history table, or when the invoice is gone, the lock is deleted with no entry.
    if (history && lock.invoiceExists) HOST_RETURN_IF_ERROR(recordTakeover(lock));
    RETURN_IF_ERROR_IN("Cannot delete the lock of " + lock.invoice, c.deleteRecord());
    done.removed.push_back(lock);
  }
  RETURN_IF_ERROR_IN(std::string("Cannot close Entitylk"), c.close());
  return done;
}

// Walks the invoices in key order and, for each, runs a second read for its lines, in the order
// and by the link field that findInvoiceTables gives.
Status printInvoices(host::Session& session, const host::form::RegionalSettings& settings,
                     std::ostream& out) {
  host::TableStore& store = session.sharedStore();
  HOST_ASSIGN_OR_RETURN(const InvoiceTables tables, findInvoiceTables(store));
  const host::TableSchema* master = &tables.master;
  const host::TableSchema* detail = &tables.detail;
  // Shown as the form shows them.
  using host::form::DisplayFormat;
  const DisplayFormat amount = *DisplayFormat::fromSpecification("Windows $");
  const DisplayFormat number = *DisplayFormat::fromSpecification("Windows #");
  const DisplayFormat date = *DisplayFormat::fromSpecification("standard");
  // Formats by the type the schema gives the field, so row and schema must belong to the same
  // table.
  auto shown = [&](const host::TableSchema& schema, const host::StoredRow& row, int field,
                   const DisplayFormat& format) {
    const auto f = static_cast<std::size_t>(field);
    return host::form::formatValue(row.values[f], schema.fields[f].type, format, settings);
  };
  // Carries an error out of the visitor, which cannot return one.
  Status lineStatus;
  HOST_RETURN_IF_ERROR(forEachRecord(store, *master, [&](const host::StoredRow& inv) {
    // After a failed read of lines the walk goes on but prints nothing more, which also keeps the
    // first error from being overwritten.
    if (!lineStatus) return;
    out << "Invoice " << inv.values[0].toString() << "  " << inv.values[1].toString() << "  "
        << shown(*master, inv, 2, amount) << "  " << shown(*master, inv, 3, date) << '\n';
    host::ViewSpec lines;
    lines.order = tables.lineOrder;
    // Restricts the read to lines whose link field equals this invoice's key; one with no lines
    // prints just its heading.
    lines.restriction = {{tables.invoiceField, inv.values[0]}};
    std::vector<host::StoredRow> rows;
    lineStatus = store.read(*detail, lines, host::Seek::kFirst, nullptr, 100000, rows);
    for (const host::StoredRow& line : rows) {
      out << "    " << line.values[1].toString() << "  " << shown(*detail, line, 3, number) << "  "
          << line.values[4].toString() << "  " << shown(*detail, line, 5, amount) << '\n';
    }
  }));
  // Reached when the walk over the invoices itself succeeded; what remains to report is a failure
  // in reading the lines.
  return lineStatus;
}

}  // namespace app
