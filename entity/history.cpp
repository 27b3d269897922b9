#include "entity/history.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "data/invoice_history.h"
#include "data/invoice_tables.h"
#include "entity/prior_state.h"
#include "host/form/ui_object.h"

namespace entity {

using host::Status;
using host::StoredRow;
using host::TableSchema;
using host::Value;

namespace {

// One invoice's records as read from one pair of tables: its master record (if any) and its
// line items in line order.
struct InvoiceRecords {
  std::optional<StoredRow> master;
  std::vector<StoredRow> lines;
};

struct TableAt {
  host::TableStore* store = nullptr;
  TableSchema schema;
};

Status findTable(host::Session& session, std::string_view name, TableAt& out) {
  host::TableRef ref;
  HOST_RETURN_IF_ERROR(session.resolve(name, ref));
  std::optional<TableSchema> schema;
  HOST_RETURN_IF_ERROR(ref.store->findTable(ref.name, schema));
  if (!schema)
    return Status::error(host::kNoSuchTable, "Table " + std::string(name) + " does not exist");
  out.store = ref.store;
  out.schema = std::move(*schema);
  return Status::ok();
}

Status readAll(const TableAt& t, const host::ViewSpec& view, std::vector<StoredRow>& out) {
  constexpr std::size_t kBatch = 1000;
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(t.store->read(t.schema, view, host::Seek::kFirst, nullptr, kBatch, rows));
  while (!rows.empty()) {
    out.insert(out.end(), rows.begin(), rows.end());
    if (rows.size() < kBatch) break;
    const StoredRow last = rows.back();
    HOST_RETURN_IF_ERROR(t.store->read(t.schema, view, host::Seek::kAfter, &last, kBatch, rows));
  }
  return Status::ok();
}

// The invoice's records in the shared tables (`copies` false) or in the copy tables of the
// prior state, which hold that invoice alone.
Status readInvoice(host::Session& session, const Value& number, bool copies, InvoiceRecords& out) {
  const std::string prefix = copies ? std::string(host::kPrivateAlias) : std::string();
  TableAt master, detail;
  HOST_RETURN_IF_ERROR(findTable(session, prefix + std::string(data::kMasterTable), master));
  HOST_RETURN_IF_ERROR(findTable(session, prefix + std::string(data::kDetailTable), detail));
  host::ViewSpec masterView;
  masterView.restriction = {{master.schema.fieldIndex("InvoiceNumber"), number}};
  std::vector<StoredRow> masters;
  HOST_RETURN_IF_ERROR(readAll(master, masterView, masters));
  if (!masters.empty()) out.master = std::move(masters.front());
  host::ViewSpec lineView;
  lineView.restriction = {{detail.schema.fieldIndex("InvoiceNumber"), number}};
  if (const host::IndexDef* index = detail.schema.findIndex(data::kInvoiceSequenceIndex))
    lineView.order = index->fields;
  return readAll(detail, lineView, out.lines);
}

std::string utcText(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(at);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss time{secs - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// Appends the rows of one entry to the History table, in the caller's transaction.
class EntryWriter {
 public:
  EntryWriter(host::TableStore& store, const TableSchema& history, const Value& invoice, int entry,
              std::string_view step, const std::string& user, const std::string& time)
      : store_(store), history_(history) {
    row_.assign(history.fields.size(), Value::blank());
    row_[0] = invoice;
    row_[1] = Value::number(entry);
    row_[3] = Value::text(std::string(step));
    row_[4] = Value::text(user);
    row_[5] = Value::text(time);
  }

  Status header(const std::string& fromUser) {
    std::vector<Value> row = row_;
    row[2] = Value::number(0);
    if (!fromUser.empty()) row[6] = Value::text(fromUser);
    return insert(std::move(row));
  }

  // A change of one field of a record; `line` the line item's row, none for the master.
  Status change(const TableSchema& schema, const StoredRow* line, std::size_t field,
                std::string_view change, const Value& oldValue, const Value& newValue) {
    std::vector<Value> row = row_;
    row[2] = Value::number(++position_);
    if (line) {
      row[7] = Value::text(std::string(data::kRecordLine));
      row[8] = line->values[static_cast<std::size_t>(schema.fieldIndex("SequenceNumber"))];
      row[9] = line->values[static_cast<std::size_t>(schema.fieldIndex("itemNumber"))];
    } else {
      row[7] = Value::text(std::string(data::kRecordInvoice));
    }
    row[10] = Value::text(schema.fields[field].name);
    row[11] = Value::text(std::string(change));
    row[12] = data::historyText(oldValue);
    row[13] = data::historyText(newValue);
    return insert(std::move(row));
  }

 private:
  Status insert(std::vector<Value> row) {
    for (std::size_t i = 0; i < row.size(); ++i)
      HOST_RETURN_IF_ERROR(
          host::fitValue(history_.fields[i].type, history_.fields[i].name, row[i]));
    host::RowId id = 0;
    return store_.insert(history_, row, nullptr, id);
  }

  host::TableStore& store_;
  const TableSchema& history_;
  std::vector<Value> row_;
  int position_ = 0;
};

// The fields of a record that a history compares: all but its key and its link to the invoice.
std::vector<std::size_t> comparedFields(const TableSchema& schema) {
  std::vector<std::size_t> fields;
  for (std::size_t i = static_cast<std::size_t>(schema.keyFields); i < schema.fields.size(); ++i)
    if (!host::equalsIgnoreCase(schema.fields[i].name, "InvoiceNumber")) fields.push_back(i);
  return fields;
}

// Every field of a record added (`added`) or removed, or standing as it is.
Status wholeRecord(EntryWriter& w, const TableSchema& schema, const StoredRow& record, bool line,
                   std::string_view change) {
  const bool old = change == data::kChangeRemoved;
  for (std::size_t f : comparedFields(schema)) {
    const Value& v = record.values[f];
    HOST_RETURN_IF_ERROR(w.change(schema, line ? &record : nullptr, f, change,
                                  old ? v : Value::blank(), old ? Value::blank() : v));
  }
  return Status::ok();
}

Status changedFields(EntryWriter& w, const TableSchema& schema, const StoredRow& before,
                     const StoredRow& after, bool line) {
  for (std::size_t f : comparedFields(schema)) {
    if (before.values[f] == after.values[f]) continue;
    HOST_RETURN_IF_ERROR(w.change(schema, line ? &after : nullptr, f, data::kChangeChanged,
                                  before.values[f], after.values[f]));
  }
  return Status::ok();
}

// The rows that take the invoice from `before` to `after`: the master record first, then the
// line items in `after`'s line order, then those `after` lacks in `before`'s.
Status writeDifference(EntryWriter& w, const TableSchema& master, const TableSchema& detail,
                       const InvoiceRecords& before, const InvoiceRecords& after) {
  if (before.master && after.master) {
    HOST_RETURN_IF_ERROR(changedFields(w, master, *before.master, *after.master, false));
  } else if (after.master) {
    HOST_RETURN_IF_ERROR(wholeRecord(w, master, *after.master, false, data::kChangeAdded));
  } else if (before.master) {
    HOST_RETURN_IF_ERROR(wholeRecord(w, master, *before.master, false, data::kChangeRemoved));
  }
  const auto item = static_cast<std::size_t>(detail.fieldIndex("itemNumber"));
  std::map<std::string, const StoredRow*> earlier;
  for (const StoredRow& line : before.lines) earlier[line.values[item].toString()] = &line;
  std::map<std::string, bool> kept;
  for (const StoredRow& line : after.lines) {
    const std::string key = line.values[item].toString();
    if (auto it = earlier.find(key); it != earlier.end()) {
      kept[key] = true;
      HOST_RETURN_IF_ERROR(changedFields(w, detail, *it->second, line, true));
    } else {
      HOST_RETURN_IF_ERROR(wholeRecord(w, detail, line, true, data::kChangeAdded));
    }
  }
  for (const StoredRow& line : before.lines) {
    if (!kept.contains(line.values[item].toString()))
      HOST_RETURN_IF_ERROR(wholeRecord(w, detail, line, true, data::kChangeRemoved));
  }
  return Status::ok();
}

Status writeStanding(EntryWriter& w, const TableSchema& master, const TableSchema& detail,
                     const InvoiceRecords& now) {
  if (now.master)
    HOST_RETURN_IF_ERROR(wholeRecord(w, master, *now.master, false, data::kChangeStands));
  for (const StoredRow& line : now.lines)
    HOST_RETURN_IF_ERROR(wholeRecord(w, detail, line, true, data::kChangeStands));
  return Status::ok();
}

// The store's History table, or none on a store made before it; told once.
const TableSchema* historyTable(shell::InvoiceForm& invoice, Status& status) {
  status = Status::ok();
  if (invoice.HistorySchema) return &*invoice.HistorySchema;
  host::Session& session = invoice.form().session();
  std::optional<TableSchema> found;
  status = session.sharedStore().findTable(data::kHistoryTable, found);
  if (!status) return nullptr;
  if (found) {
    invoice.HistorySchema = std::move(found);
    return &*invoice.HistorySchema;
  }
  if (!invoice.toldNoHistory) {
    invoice.toldNoHistory = true;
    invoice.form().message(
        "This store keeps no history of the invoices (invoicectl upgrade adds it)");
  }
  return nullptr;
}

using Write =
    std::function<Status(EntryWriter&, const TableSchema& master, const TableSchema& detail)>;

bool writeEntry(shell::InvoiceForm& invoice, std::string_view step, const std::string& fromUser,
                const Write& body) {
  host::form::Form& form = invoice.form();
  host::Session& session = form.session();
  auto report = [&](const Status& s) {
    if (!s) session.errors().push(s);
    return s.isOk();
  };
  Status s;
  const TableSchema* history = historyTable(invoice, s);
  if (!history) return report(s);
  const Value number = invoice.EntityLockTC.fieldValue("EntityID");
  if (number.isBlank()) return true;
  TableAt master, detail;
  if (!report(findTable(session, data::kMasterTable, master)) ||
      !report(findTable(session, data::kDetailTable, detail)))
    return false;
  int last = 0;
  if (!report(data::lastHistoryEntry(session.sharedStore(), *history, number.toString(), last)))
    return false;
  EntryWriter w(session.sharedStore(), *history, number, last + 1, step, form.GetNetUserName(),
                utcText(form.env().now()));
  return report(w.header(fromUser)) && report(body(w, master.schema, detail.schema));
}

}  // namespace

bool recordHistory(shell::InvoiceForm& invoice, HistoryStep step) {
  host::Session& session = invoice.form().session();
  const Value number = invoice.EntityLockTC.fieldValue("EntityID");
  bool wasNew = false;
  const bool prior = readPriorState(invoice, wasNew);
  std::string_view name = data::kStepCommit;
  if (step == HistoryStep::kRollback) name = data::kStepRollback;
  if (step == HistoryStep::kDelete) name = data::kStepDelete;
  return writeEntry(
      invoice, name, "", [&](EntryWriter& w, const TableSchema& m, const TableSchema& d) -> Status {
        InvoiceRecords shared, copies;
        if (step != HistoryStep::kDelete || !prior)
          HOST_RETURN_IF_ERROR(readInvoice(session, number, false, shared));
        if (prior) HOST_RETURN_IF_ERROR(readInvoice(session, number, true, copies));
        if (!prior)
          return step == HistoryStep::kDelete ? Status::ok() : writeStanding(w, m, d, shared);
        switch (step) {
          case HistoryStep::kCommit:
            return writeDifference(w, m, d, copies, shared);
          case HistoryStep::kRollback:
            return writeDifference(w, m, d, shared, copies);
          case HistoryStep::kDelete:
            return writeDifference(w, m, d, copies, InvoiceRecords{});
        }
        return Status::ok();
      });
}

bool recordTakeover(shell::InvoiceForm& invoice, const std::string& fromUser) {
  host::Session& session = invoice.form().session();
  const Value number = invoice.EntityLockTC.fieldValue("EntityID");
  return writeEntry(invoice, data::kStepTakeover, fromUser,
                    [&](EntryWriter& w, const TableSchema& m, const TableSchema& d) -> Status {
                      InvoiceRecords now;
                      HOST_RETURN_IF_ERROR(readInvoice(session, number, false, now));
                      return writeStanding(w, m, d, now);
                    });
}

}  // namespace entity
