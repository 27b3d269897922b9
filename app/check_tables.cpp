// invoicectl check: the store's own check, then the invoice tables' checks, each made inside
// the store with its indexes (TableStore::findMisshapen, highestValue, findDuplicateKeys,
// findSharedKeys, findUnlinked), so that only the problems come out of it: memory stays that of
// the few records listed whatever the tables' size, and a store that has no better way reads
// the tables in key and index order and compares them as sorted streams.

#include <algorithm>
#include <cmath>
#include <map>

#include "app/admin.h"
#include "app/progress_line.h"
#include "data/invoice_tables.h"
#include "shell/counter.h"

namespace app {

using host::Status;
using host::Value;

namespace {

// Problems of one kind listed; past them, how many more there are.
constexpr std::size_t kListed = 100;

// A key as stored: 12 decimal digits.
const host::TextShape kKeyShape{data::kKeyDigits, '0', '9'};

std::string keyOf(const host::StoredRow& row, int field) {
  return row.values[static_cast<std::size_t>(field)].toString();
}

// Lists the records found, one problem each, and then how many more were found; those are
// added to `countedOnly`, less the one their line counts for.
void list(std::vector<std::string>& problems, std::int64_t& countedOnly,
          const host::Findings& found,
          const std::function<std::string(const host::StoredRow&)>& problem,
          const std::function<std::string(std::int64_t)>& more) {
  for (const host::StoredRow& row : found.rows) problems.push_back(problem(row));
  const auto listed = static_cast<std::int64_t>(found.rows.size());
  if (found.total > listed) {
    problems.push_back(more(found.total - listed));
    countedOnly += found.total - listed - 1;
  }
}

// As this version installs it, or, for the lock table, as the first did (the form works on
// both; invoicectl upgrade brings the first to this one).
bool hasExpectedStructure(const host::TableSchema& found, const host::TableSchema& expected) {
  auto same = [&](const host::TableSchema& s) {
    return found.sameStructure(s) && found.keyFields == s.keyFields;
  };
  return same(expected) ||
         (expected.name == data::kEntityLockTable && same(data::entityLockSchemaV1()));
}

// The invoice tables' own checks; `tables` receives those found as expected.
Status checkInvoiceTables(host::TableStore& store, CheckReport& report,
                          std::vector<std::string>& problems,
                          std::map<std::string, host::TableSchema>& tables,
                          const std::function<void(const std::string&)>& progress) {
  for (const host::TableSchema& expected : data::sharedSchemas()) {
    const host::StatusOr<std::optional<host::TableSchema>> table = store.findTable(expected.name);
    const std::optional<host::TableSchema>* found = table ? &*table : nullptr;
    if (!found) {
      problems.push_back(table.status().message());
    } else if (!*found) {
      problems.push_back("Table " + expected.name + " is missing");
    } else if (!hasExpectedStructure(**found, expected)) {
      problems.push_back("Table " + expected.name + " does not have the expected fields and key");
    } else {
      tables.emplace(expected.name, **found);
    }
  }
  const auto master = tables.find(std::string(data::kMasterTable));
  const auto detail = tables.find(std::string(data::kDetailTable));

  double highestKey = -1;
  auto noteHighest = [&](const host::TableSchema& table) -> Status {
    Value highest;
    HOST_ASSIGN_OR_RETURN(highest, store.highestValue(table, 0, &kKeyShape));
    if (highest.isText()) highestKey = std::max(highestKey, std::stod(highest.asText()));
    return Status::ok();
  };
  // A keyed table's records: how many, keys not of 12 digits, keys used twice, the highest key.
  // Where the store keeps keys unique itself, findDuplicateKeys finds what it lets through (keys
  // with a blank field) at once; elsewhere it compares each key with the next.
  auto checkKeys = [&](const host::TableSchema& table, std::int64_t& records,
                       const std::string& keyName, const std::string& keysName,
                       const std::function<std::string(const std::string&)>& describe) -> Status {
    HOST_ASSIGN_OR_RETURN(records, store.count(table, {}));
    host::Findings found;
    HOST_ASSIGN_OR_RETURN(found, store.findMisshapen(table, 0, kKeyShape, kListed));
    list(
        problems, report.countedOnly, found,
        [&](const host::StoredRow& row) {
          return describe(keyOf(row, 0)) + " is not a key of 12 digits: \"" + keyOf(row, 0) + "\"";
        },
        [&](std::int64_t n) {
          return table.name + ": " + std::to_string(n) + " more " + keysName +
                 " are not keys of 12 digits";
        });
    HOST_ASSIGN_OR_RETURN(found, store.findDuplicateKeys(table, kListed));
    list(
        problems, report.countedOnly, found,
        [&](const host::StoredRow& row) {
          return keyName + " " + keyOf(row, 0) + " is used twice";
        },
        [&](std::int64_t n) {
          return table.name + ": " + std::to_string(n) + " more records repeat " + keysName;
        });
    return noteHighest(table);
  };

  if (master != tables.end()) {
    if (progress) progress("checking the invoices");
    HOST_RETURN_IF_ERROR(
        checkKeys(master->second, report.invoices, "Invoice number", "invoice numbers",
                  [](const std::string&) { return std::string("Invoice number"); }));
    if (progress) progress("checked " + counted(report.invoices, "invoice", "invoices"));
  }
  if (master != tables.end() && detail != tables.end()) {
    if (progress) progress("checking the line items");
    HOST_RETURN_IF_ERROR(
        checkKeys(detail->second, report.lineItems, "Item number", "item numbers",
                  [](const std::string& item) { return "Item number of line item " + item; }));
    // Looked up from the smaller table in the other's key index.
    host::Findings found;
    HOST_ASSIGN_OR_RETURN(found, store.findSharedKeys(detail->second, master->second, kListed));
    list(
        problems, report.countedOnly, found,
        [](const host::StoredRow& row) {
          return "Item number " + keyOf(row, 0) + " is also an invoice number";
        },
        [&](std::int64_t n) {
          return detail->second.name + ": " + std::to_string(n) +
                 " more item numbers are also invoice numbers";
        });
    // One pass over the line items' invoice numbers on InvoiceSequenceIndex, each looked up
    // once among the invoices.
    const host::IndexDef* link = detail->second.findIndex(data::kInvoiceSequenceIndex);
    if (!link) {
      problems.push_back("DETAIL.DB lacks its index InvoiceSequenceIndex");
    } else {
      const int invoiceField = link->fields.front();
      HOST_ASSIGN_OR_RETURN(
          found, store.findUnlinked(detail->second, link->fields, master->second, kListed));
      list(
          problems, report.countedOnly, found,
          [&](const host::StoredRow& row) {
            return "Line item " + keyOf(row, 0) + " belongs to invoice \"" +
                   keyOf(row, invoiceField) + "\", which does not exist";
          },
          [&](std::int64_t n) {
            return detail->second.name + ": " + std::to_string(n) +
                   " more line items belong to invoices that do not exist";
          });
    }
    if (progress) progress("checked " + counted(report.lineItems, "line item", "line items"));
  }
  // The lock records and the history name their invoice by its key; a store made by this
  // version keeps other shapes out, one made earlier may hold them.
  auto checkInvoiceLinks = [&](const host::TableSchema& table, const std::string& what) -> Status {
    host::Findings found;
    HOST_ASSIGN_OR_RETURN(found, store.findMisshapen(table, 0, kKeyShape, kListed));
    list(
        problems, report.countedOnly, found,
        [&](const host::StoredRow& row) {
          return what + " names invoice \"" + keyOf(row, 0) + "\", which is not a key of 12 digits";
        },
        [&](std::int64_t n) {
          return table.name + ": " + std::to_string(n) +
                 " more records name invoices by what is not a key of 12 digits";
        });
    return Status::ok();
  };
  if (auto it = tables.find(std::string(data::kEntityLockTable)); it != tables.end())
    HOST_RETURN_IF_ERROR(checkInvoiceLinks(it->second, "A lock record"));
  {
    HOST_ASSIGN_OR_RETURN(std::optional<host::TableSchema> history,
                          store.findTable(data::kHistoryTable));
    if (history && history->sameStructure(data::historySchema()))
      HOST_RETURN_IF_ERROR(checkInvoiceLinks(*history, "A history entry"));
  }
  if (auto it = tables.find(std::string(data::kSequenceTable)); it != tables.end()) {
    std::vector<host::StoredRow> rows;
    HOST_RETURN_IF_ERROR(store.read(it->second, {}, host::Seek::kFirst, nullptr, 1, rows));
    const int counter = it->second.fieldIndex(data::kCounterField);
    if (counter < 0) {
      problems.push_back("Sequence lacks its field SequenceNumber");
    } else if (rows.empty()) {
      problems.push_back("Sequence holds no counter record");
    } else {
      const Value& n = rows.front().values[static_cast<std::size_t>(counter)];
      // One past the last key is what the counter holds once every key has been handed out.
      const bool sound = (n.isNumber() || n.isInteger()) &&
                         (shell::isUsableCounter(n) || shell::isSpentCounter(n));
      if (!sound) {
        problems.push_back("The counter in Sequence is not a whole number of at most 12 digits: " +
                           n.toString());
      } else {
        report.counter = n.numeric();
        if (report.counter <= highestKey) {
          problems.push_back("The counter (" + data::formatKey(report.counter) +
                             ") is not above the highest key in use (" +
                             data::formatKey(highestKey) + ")");
        }
      }
    }
  }
  if (progress) progress("checked the invoice tables");
  return Status::ok();
}

}  // namespace

host::StatusOr<CheckReport> checkTables(host::Session& session, ProgressLine* line) {
  host::TableStore& store = session.sharedStore();
  CheckReport report;
  std::function<void(const std::string&)> progress;
  host::TableStore::CheckProgress pages;
  if (line) {
    progress = [line](const std::string& text) { line->phase(text); };
    // The store tells the pages of its file it has checked (an estimate, on the embedded
    // store) while the invoice checks' phases go on or after them.
    pages = [line](std::int64_t done, std::int64_t total) {
      line->update("checking the store's file (estimated)", done, total);
      if (done == total)
        line->phase("checked the store's file: " + counted(total, "page", "pages"));
    };
  }
  if (progress) progress("checking the store");
  // The invoice tables are checked while the store checks itself, where it can do both at once
  // (the embedded store: PRAGMA integrity_check on a connection of its own); their problems
  // come after the store's.
  std::vector<std::string> tableProblems;
  std::map<std::string, host::TableSchema> tables;
  HOST_RETURN_IF_ERROR(store.checkIntegrityAlongside(
      report.problems,
      [&] { return checkInvoiceTables(store, report, tableProblems, tables, progress); }, pages));
  report.problems.insert(report.problems.end(), tableProblems.begin(), tableProblems.end());
  if (progress) progress("checked the store");
  // The store's check and the tables' own may find the same fault.
  std::vector<std::string> unique;
  for (std::string& p : report.problems) {
    if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(std::move(p));
  }
  report.problems = std::move(unique);
  if (tables.count(std::string(data::kEntityLockTable))) {
    HOST_ASSIGN_OR_RETURN(report.locks, listEntityLocks(session));
  }
  return report;
}

}  // namespace app
