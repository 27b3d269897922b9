#include "entity/history.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "data/invoice_history.h"
#include "data/invoice_tables.h"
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

// The invoice's records in a pair of tables: the shared ones, or the copy tables of the prior
// state, which hold that invoice alone.
Status readInvoice(const TableAt& master, const TableAt& detail, const Value& number,
                   InvoiceRecords& out) {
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

Status readPriorCopies(host::Session& session, const Value& number, InvoiceRecords& out) {
  TableAt master, detail;
  HOST_RETURN_IF_ERROR(findTable(session, data::copyTableName(data::kMasterTable), master));
  HOST_RETURN_IF_ERROR(findTable(session, data::copyTableName(data::kDetailTable), detail));
  return readInvoice(master, detail, number, out);
}

// Whether the copy tables hold a complete prior state of invoice `number`: the record that
// vouches for them (written last in their save) names it. Read from the store, without a
// cursor's table use, since each commit asks.
bool completePriorState(host::Session& session, const Value& number) {
  TableAt marker;
  if (!findTable(session, data::copyTableName(data::kPriorStateTable), marker)) return false;
  std::vector<StoredRow> rows;
  if (!marker.store->read(marker.schema, {}, host::Seek::kFirst, nullptr, 1, rows) || rows.empty())
    return false;
  const int entity = marker.schema.fieldIndex("EntityID");
  return entity >= 0 && rows.front().values[static_cast<std::size_t>(entity)] == number;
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

  // One record's row: its values before and after the step (none for a record added, or
  // removed, or, with kChangeStands, as it stands), all of them or, for kChangeChanged, those
  // that differ; nothing for a record that did not change. `line` false for the master record.
  Status record(const TableSchema& schema, bool line, std::string_view change,
                const StoredRow* before, const StoredRow* after) {
    std::vector<Value> row = row_;
    bool changed = change != data::kChangeChanged;
    for (std::size_t f : data::historyFields(schema)) {
      const Value& oldValue = before ? before->values[f] : kBlank;
      const Value& newValue = after ? after->values[f] : kBlank;
      if (change == data::kChangeChanged && oldValue == newValue) continue;
      changed = true;
      row[column("Old", schema.fields[f].name)] = oldValue;
      row[column("New", schema.fields[f].name)] = newValue;
    }
    if (!changed) return Status::ok();
    const StoredRow& named = after ? *after : *before;
    row[2] = Value::number(++position_);
    row[7] = Value::text(std::string(line ? data::kRecordLine : data::kRecordInvoice));
    if (line) {
      row[8] = named.values[static_cast<std::size_t>(schema.fieldIndex("SequenceNumber"))];
      row[9] = named.values[static_cast<std::size_t>(schema.fieldIndex("itemNumber"))];
    }
    row[10] = Value::text(std::string(change));
    return insert(std::move(row));
  }

 private:
  inline static const Value kBlank;

  std::size_t column(const char* prefix, const std::string& field) const {
    return static_cast<std::size_t>(history_.fieldIndex(prefix + field));
  }

  // The values come from records of the invoice tables, whose types the columns share; a store
  // whose history table was made otherwise refuses them here.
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

// The rows that take the invoice from `before` to `after`: the master record first, then the
// line items in `after`'s line order, then those `after` lacks in `before`'s.
Status writeDifference(EntryWriter& w, const TableSchema& master, const TableSchema& detail,
                       const InvoiceRecords& before, const InvoiceRecords& after) {
  if (before.master || after.master) {
    const std::string_view change = !before.master  ? data::kChangeAdded
                                    : !after.master ? data::kChangeRemoved
                                                    : data::kChangeChanged;
    HOST_RETURN_IF_ERROR(w.record(master, false, change, before.master ? &*before.master : nullptr,
                                  after.master ? &*after.master : nullptr));
  }
  const auto item = static_cast<std::size_t>(detail.fieldIndex("itemNumber"));
  std::map<std::string, const StoredRow*> earlier;
  for (const StoredRow& line : before.lines) earlier[line.values[item].toString()] = &line;
  std::map<std::string, bool> kept;
  for (const StoredRow& line : after.lines) {
    const std::string key = line.values[item].toString();
    if (auto it = earlier.find(key); it != earlier.end()) {
      kept[key] = true;
      HOST_RETURN_IF_ERROR(w.record(detail, true, data::kChangeChanged, it->second, &line));
    } else {
      HOST_RETURN_IF_ERROR(w.record(detail, true, data::kChangeAdded, nullptr, &line));
    }
  }
  for (const StoredRow& line : before.lines) {
    if (!kept.contains(line.values[item].toString()))
      HOST_RETURN_IF_ERROR(w.record(detail, true, data::kChangeRemoved, &line, nullptr));
  }
  return Status::ok();
}

Status writeStanding(EntryWriter& w, const TableSchema& master, const TableSchema& detail,
                     const InvoiceRecords& now) {
  if (now.master)
    HOST_RETURN_IF_ERROR(w.record(master, false, data::kChangeStands, nullptr, &*now.master));
  for (const StoredRow& line : now.lines)
    HOST_RETURN_IF_ERROR(w.record(detail, true, data::kChangeStands, nullptr, &line));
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

// Writes an entry's record rows; given the shared MASTER.DB and DETAIL.DB.
using Write = std::function<Status(EntryWriter&, const TableAt& master, const TableAt& detail)>;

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
  return report(w.header(fromUser)) && report(body(w, master, detail));
}

}  // namespace

bool recordHistory(shell::InvoiceForm& invoice, HistoryStep step) {
  host::Session& session = invoice.form().session();
  const Value number = invoice.EntityLockTC.fieldValue("EntityID");
  const bool prior = !number.isBlank() && completePriorState(session, number);
  std::string_view name = data::kStepCommit;
  if (step == HistoryStep::kRollback) name = data::kStepRollback;
  if (step == HistoryStep::kDelete) name = data::kStepDelete;
  return writeEntry(
      invoice, name, "", [&](EntryWriter& w, const TableAt& m, const TableAt& d) -> Status {
        InvoiceRecords shared, copies;
        if (step != HistoryStep::kDelete || !prior)
          HOST_RETURN_IF_ERROR(readInvoice(m, d, number, shared));
        if (prior) HOST_RETURN_IF_ERROR(readPriorCopies(session, number, copies));
        if (!prior) {
          return step == HistoryStep::kDelete ? Status::ok()
                                              : writeStanding(w, m.schema, d.schema, shared);
        }
        switch (step) {
          case HistoryStep::kCommit:
            return writeDifference(w, m.schema, d.schema, copies, shared);
          case HistoryStep::kRollback:
            return writeDifference(w, m.schema, d.schema, shared, copies);
          case HistoryStep::kDelete:
            return writeDifference(w, m.schema, d.schema, copies, {});
        }
        return Status::ok();
      });
}

bool recordTakeover(shell::InvoiceForm& invoice, const std::string& fromUser) {
  const Value number = invoice.EntityLockTC.fieldValue("EntityID");
  return writeEntry(invoice, data::kStepTakeover, fromUser,
                    [&](EntryWriter& w, const TableAt& m, const TableAt& d) -> Status {
                      InvoiceRecords now;
                      HOST_RETURN_IF_ERROR(readInvoice(m, d, number, now));
                      return writeStanding(w, m.schema, d.schema, now);
                    });
}

}  // namespace entity
