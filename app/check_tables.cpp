// invoicectl check: the store's own check, then the invoice tables read in key and index order
// and compared as sorted streams, so that memory stays that of one batch of records whatever
// the tables' size: duplicates are neighbours, and a line item's invoice is found by merging
// the line items in invoice order with the invoices in key order.

#include <algorithm>
#include <cmath>
#include <map>

#include "app/admin.h"
#include "data/invoice_tables.h"
#include "shell/counter.h"

namespace app {

using host::Status;
using host::Value;

namespace {

bool isKeyText(const Value& v) {
  if (!v.isText() || v.asText().size() != static_cast<std::size_t>(data::kKeyDigits)) return false;
  return std::all_of(v.asText().begin(), v.asText().end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// A table's records in the order of `order` (field positions; empty: the key), read a batch at
// a time.
class OrderedRecords {
 public:
  OrderedRecords(host::TableStore& store, const host::TableSchema& schema, std::vector<int> order)
      : store_(store), schema_(schema) {
    view_.order = std::move(order);
  }
  // The next record, or null at the end.
  [[nodiscard]] Status next(const host::StoredRow*& row) {
    if (at_ == batch_.size() && !done_) {
      const bool first = !started_;
      started_ = true;
      if (!batch_.empty()) last_ = batch_.back();
      HOST_RETURN_IF_ERROR(store_.read(schema_, view_,
                                       first ? host::Seek::kFirst : host::Seek::kAfter,
                                       first ? nullptr : &last_, kBatch, batch_));
      at_ = 0;
      done_ = batch_.size() < kBatch;
    }
    row = at_ < batch_.size() ? &batch_[at_++] : nullptr;
    return Status::ok();
  }

 private:
  static constexpr std::size_t kBatch = 1000;
  host::TableStore& store_;
  const host::TableSchema& schema_;
  host::ViewSpec view_;
  std::vector<host::StoredRow> batch_;
  host::StoredRow last_;
  std::size_t at_ = 0;
  bool started_ = false, done_ = false;
};

std::string keyOf(const host::StoredRow& row, int field) {
  return row.values[static_cast<std::size_t>(field)].toString();
}

}  // namespace

Status checkTables(host::Session& session, CheckReport& report,
                   const std::function<void(const std::string&)>& progress) {
  host::TableStore& store = session.sharedStore();
  HOST_RETURN_IF_ERROR(store.checkIntegrity(report.problems));

  std::map<std::string, host::TableSchema> tables;
  for (const host::TableSchema& expected : data::sharedSchemas()) {
    std::optional<host::TableSchema> found;
    Status s = store.findTable(expected.name, found);
    if (!s) {
      report.problems.push_back(s.message());
    } else if (!found) {
      report.problems.push_back("Table " + expected.name + " is missing");
    } else if (!found->sameStructure(expected) || found->keyFields != expected.keyFields) {
      report.problems.push_back("Table " + expected.name +
                                " does not have the expected fields and key");
    } else {
      tables.emplace(expected.name, *found);
    }
  }
  const auto master = tables.find(std::string(data::kMasterTable));
  const auto detail = tables.find(std::string(data::kDetailTable));

  double highestKey = -1;
  auto noteKey = [&](const Value& v, const std::string& what) {
    if (!isKeyText(v)) {
      report.problems.push_back(what + " is not a key of 12 digits: \"" + v.toString() + "\"");
      return;
    }
    highestKey = std::max(highestKey, std::stod(v.asText()));
  };
  auto tick = [&](std::int64_t n, const char* what) {
    if (progress && n % 100000 == 0) progress("checked " + std::to_string(n) + " " + what);
  };

  if (master != tables.end()) {
    OrderedRecords invoices(store, master->second, {});
    std::string previous;
    for (const host::StoredRow* row = nullptr;;) {
      HOST_RETURN_IF_ERROR(invoices.next(row));
      if (!row) break;
      const std::string number = keyOf(*row, 0);
      noteKey(row->values[0], "Invoice number");
      if (report.invoices > 0 && number == previous)
        report.problems.push_back("Invoice number " + number + " is used twice");
      previous = number;
      tick(++report.invoices, "invoices");
    }
  }
  if (master != tables.end() && detail != tables.end()) {
    // Line items by item number, merged with the invoices by number: an item number that is
    // also an invoice number is found where the two streams meet.
    OrderedRecords items(store, detail->second, {}), invoices(store, master->second, {});
    const host::StoredRow* invoice = nullptr;
    HOST_RETURN_IF_ERROR(invoices.next(invoice));
    std::string previous;
    bool first = true;
    for (const host::StoredRow* row = nullptr;;) {
      HOST_RETURN_IF_ERROR(items.next(row));
      if (!row) break;
      const std::string item = keyOf(*row, 0);
      noteKey(row->values[0], "Item number of line item " + item);
      if (!first && item == previous)
        report.problems.push_back("Item number " + item + " is used twice");
      first = false;
      previous = item;
      while (invoice && keyOf(*invoice, 0) < item) HOST_RETURN_IF_ERROR(invoices.next(invoice));
      if (invoice && keyOf(*invoice, 0) == item)
        report.problems.push_back("Item number " + item + " is also an invoice number");
      tick(++report.lineItems, "line items");
    }
    // Line items in invoice order, merged with the invoices: a line item whose invoice the
    // merge passes by belongs to none.
    const host::IndexDef* link = detail->second.findIndex(data::kInvoiceSequenceIndex);
    if (!link) {
      report.problems.push_back("DETAIL.DB lacks its index InvoiceSequenceIndex");
    } else {
      const int invoiceField = link->fields.front();
      OrderedRecords lines(store, detail->second, link->fields), owners(store, master->second, {});
      const host::StoredRow* owner = nullptr;
      HOST_RETURN_IF_ERROR(owners.next(owner));
      for (const host::StoredRow* row = nullptr;;) {
        HOST_RETURN_IF_ERROR(lines.next(row));
        if (!row) break;
        const std::string number = keyOf(*row, invoiceField);
        while (owner && keyOf(*owner, 0) < number) HOST_RETURN_IF_ERROR(owners.next(owner));
        if (!owner || keyOf(*owner, 0) != number) {
          report.problems.push_back("Line item " + keyOf(*row, 0) + " belongs to invoice \"" +
                                    number + "\", which does not exist");
        }
      }
    }
  }
  if (auto it = tables.find(std::string(data::kSequenceTable)); it != tables.end()) {
    std::vector<host::StoredRow> rows;
    HOST_RETURN_IF_ERROR(store.read(it->second, {}, host::Seek::kFirst, nullptr, 1, rows));
    if (rows.empty()) {
      report.problems.push_back("Sequence holds no counter record");
    } else {
      const Value& n = rows.front().values[0];
      // One past the last key is what the counter holds once every key has been handed out.
      const bool sound = (n.isNumber() || n.isInteger()) &&
                         (shell::isUsableCounter(n) || shell::isSpentCounter(n));
      if (!sound) {
        report.problems.push_back(
            "The counter in Sequence is not a whole number of at most 12 digits: " + n.toString());
      } else {
        report.counter = n.numeric();
        if (report.counter <= highestKey) {
          report.problems.push_back("The counter (" + data::formatKey(report.counter) +
                                    ") is not above the highest key in use (" +
                                    data::formatKey(highestKey) + ")");
        }
      }
    }
  }
  // The store's check and the tables' own may find the same fault.
  std::vector<std::string> unique;
  for (std::string& p : report.problems) {
    if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(std::move(p));
  }
  report.problems = std::move(unique);
  if (tables.count(std::string(data::kEntityLockTable)))
    HOST_RETURN_IF_ERROR(listEntityLocks(session, report.locks));
  return Status::ok();
}

}  // namespace app
