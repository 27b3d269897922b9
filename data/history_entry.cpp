#include "data/history_entry.h"

#include <cstdio>
#include <iterator>
#include <map>
#include <utility>

#include "data/invoice_history.h"
#include "data/invoice_tables.h"

namespace data {

using host::Status;
using host::StoredRow;
using host::TableSchema;
using host::Value;

namespace {

Status readAll(const TableAt& t, const host::ViewSpec& view, std::vector<StoredRow>& out) {
  constexpr std::size_t kBatch = 1000;
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(t.store->read(t.schema, view, host::Seek::kFirst, nullptr, kBatch, rows));
  while (!rows.empty()) {
    const bool whole = rows.size() < kBatch;
    const StoredRow last = rows.back();
    out.insert(out.end(), std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
    if (whole) break;
    HOST_RETURN_IF_ERROR(t.store->read(t.schema, view, host::Seek::kAfter, &last, kBatch, rows));
  }
  return Status::ok();
}

}  // namespace

Status findSessionTable(host::Session& session, std::string_view name, TableAt& out) {
  HOST_ASSIGN_OR_RETURN(const host::TableRef ref, session.resolve(name));
  HOST_ASSIGN_OR_RETURN(std::optional<TableSchema> schema, ref.store->findTable(ref.name));
  if (!schema)
    return Status::error(host::kNoSuchTable, "Table " + std::string(name) + " does not exist");
  out.store = ref.store;
  out.schema = std::move(*schema);
  return Status::ok();
}

// The invoice's records in a pair of tables: the shared ones, or the copy tables of the prior
// state, which hold that invoice alone.
Status readInvoiceRecords(const TableAt& master, const TableAt& detail, const Value& number,
                          InvoiceRecords& out) {
  host::ViewSpec masterView;
  masterView.restriction = {{master.schema.fieldIndex("InvoiceNumber"), number}};
  std::vector<StoredRow> masters;
  HOST_RETURN_IF_ERROR(readAll(master, masterView, masters));
  if (!masters.empty()) out.master = std::move(masters.front());
  host::ViewSpec lineView;
  lineView.restriction = {{detail.schema.fieldIndex("InvoiceNumber"), number}};
  if (const host::IndexDef* index = detail.schema.findIndex(kInvoiceSequenceIndex))
    lineView.order = index->fields;
  return readAll(detail, lineView, out.lines);
}

Status readPriorCopies(host::Session& session, const Value& number, InvoiceRecords& out) {
  TableAt master, detail;
  HOST_RETURN_IF_ERROR(findSessionTable(session, copyTableName(kMasterTable), master));
  HOST_RETURN_IF_ERROR(findSessionTable(session, copyTableName(kDetailTable), detail));
  return readInvoiceRecords(master, detail, number, out);
}

// Whether the copy tables hold a complete prior state of invoice `number`: the record that
// vouches for them (written last in their save) names it. Read from the store, without a
// cursor's table use, since each commit asks.
bool completePriorState(host::Session& session, const Value& number) {
  TableAt marker;
  if (!findSessionTable(session, copyTableName(kPriorStateTable), marker)) return false;
  std::vector<StoredRow> rows;
  if (!marker.store->read(marker.schema, {}, host::Seek::kFirst, nullptr, 1, rows) || rows.empty())
    return false;
  const int entity = marker.schema.fieldIndex("EntityID");
  return entity >= 0 && rows.front().values[static_cast<std::size_t>(entity)] == number;
}

namespace {

// Notes what `table` of `store` is true as of, read before the table itself.
void noteRead(InvoiceReading& reading, host::TableStore& store, const std::string& table) {
  InvoiceReading::Read read{&store, table, {}};
  if (const host::StatusOr<host::TableStore::TableChanges> asOf = store.tableChanges(table); asOf)
    read.asOf = *asOf;
  reading.reads.push_back(std::move(read));
}

}  // namespace

Status readInvoice(host::Session& session, const Value& number, InvoiceReading& out) {
  out = {};
  out.number = number;
  TableAt master, detail;
  HOST_RETURN_IF_ERROR(findSessionTable(session, kMasterTable, master));
  HOST_RETURN_IF_ERROR(findSessionTable(session, kDetailTable, detail));
  noteRead(out, *master.store, master.schema.name);
  noteRead(out, *detail.store, detail.schema.name);
  HOST_RETURN_IF_ERROR(readInvoiceRecords(master, detail, number, out.shared));
  TableAt marker, masterCopy, detailCopy;
  if (findSessionTable(session, copyTableName(kPriorStateTable), marker))
    noteRead(out, *marker.store, marker.schema.name);
  out.prior = completePriorState(session, number);
  out.master = std::move(master.schema);
  out.detail = std::move(detail.schema);
  if (!findSessionTable(session, copyTableName(kMasterTable), masterCopy) ||
      !findSessionTable(session, copyTableName(kDetailTable), detailCopy))
    return Status::ok();
  out.copiesFound = true;
  noteRead(out, *masterCopy.store, masterCopy.schema.name);
  noteRead(out, *detailCopy.store, detailCopy.schema.name);
  return readInvoiceRecords(masterCopy, detailCopy, number, out.copies);
}

bool stillTrue(const InvoiceReading& reading) {
  // Without the marker table there was no prior state, and a save since would make one.
  if (reading.reads.size() < 3) return false;
  for (const InvoiceReading::Read& read : reading.reads) {
    if (!read.asOf.known) return false;
    const host::StatusOr<host::TableStore::TableChanges> now = read.store->tableChanges(read.table);
    if (!now || *now != read.asOf) return false;
  }
  return true;
}

std::optional<std::chrono::sys_seconds> parseHistoryTime(std::string_view text) {
  using namespace std::chrono;
  int y = 0;
  unsigned mo = 0, d = 0;
  int h = 0, mi = 0, s = 0;
  char zone = 0;
  const std::string copy(text);
  if (copy.size() != 20 ||
      std::sscanf(copy.c_str(), "%4d-%2u-%2uT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &zone) !=
          7 ||
      zone != 'Z')
    return std::nullopt;
  const year_month_day ymd{year{y}, month{mo}, day{d}};
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
}

std::string historyTime(std::chrono::system_clock::time_point at) {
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
class HistoryEntryWriter {
 public:
  // `columns` are kept by the caller, for its next entries.
  HistoryEntryWriter(host::TableStore& store, const TableSchema& history,
                     std::vector<HistoryColumns>& columns, const Value& invoice, int entry,
                     std::string_view step, const std::string& user, const std::string& time)
      : store_(store), history_(history), columns_(columns) {
    row_.assign(history.fields.size(), Value::blank());
    row_[0] = invoice;
    row_[1] = Value::number(entry);
    row_[3] = Value::text(std::string(step));
    row_[4] = Value::text(user);
    row_[5] = Value::text(time);
    // What every row of the entry holds is fitted once; each row fits the columns it sets.
    for (std::size_t i : {0, 1, 3, 4, 5}) {
      if (!fitted_) break;
      fitted_ = fitColumn(i);
    }
  }

  Status header(const std::string& fromUser) {
    set(2, Value::number(0));
    if (!fromUser.empty()) set(6, Value::text(fromUser));
    return insert();
  }

  // One record's row: its values before and after the step (none for a record added, or
  // removed, or, with kChangeStands, as it stands), all of them or, for kChangeChanged, those
  // that differ; nothing for a record that did not change. `line` false for the master record.
  Status record(const TableSchema& schema, bool line, std::string_view change,
                const StoredRow* before, const StoredRow* after) {
    const HistoryColumns& columns = columnsOf(schema);
    bool changed = change != kChangeChanged;
    for (const HistoryColumns::Column& c : columns.compared) {
      const Value& oldValue = before ? before->values[c.field] : kBlank;
      const Value& newValue = after ? after->values[c.field] : kBlank;
      if (change == kChangeChanged && oldValue == newValue) continue;
      changed = true;
      set(c.oldColumn, oldValue);
      set(c.newColumn, newValue);
    }
    if (!changed) return Status::ok();
    const StoredRow& named = after ? *after : *before;
    set(2, Value::number(++position_));
    set(7, Value::text(std::string(line ? kRecordLine : kRecordInvoice)));
    if (line) {
      set(8, named.values[columns.lineNumber]);
      set(9, named.values[columns.itemNumber]);
    }
    set(10, Value::text(std::string(change)));
    return insert();
  }

 private:
  inline static const Value kBlank;

  // Within one entry a table's definition stays as it was at its first record.
  const HistoryColumns& columnsOf(const TableSchema& schema) {
    if (last_ && last_->table == schema.name) return *last_;
    for (const HistoryColumns& known : columns_) {
      if (known.table == schema.name && known.recordFields == schema.fields &&
          known.historyFields == history_.fields)
        return *(last_ = &known);
    }
    HistoryColumns columns;
    columns.table = schema.name;
    columns.recordFields = schema.fields;
    columns.historyFields = history_.fields;
    for (std::size_t f : historyFields(schema)) {
      columns.compared.push_back(
          {f, column("Old", schema.fields[f].name), column("New", schema.fields[f].name)});
    }
    columns.lineNumber = fieldAt(schema, "SequenceNumber");
    columns.itemNumber = fieldAt(schema, "itemNumber");
    columns_.push_back(std::move(columns));
    return *(last_ = &columns_.back());
  }

  // Only a line item's table has these; the master record's row never reads them.
  static std::size_t fieldAt(const TableSchema& schema, std::string_view name) {
    const int at = schema.fieldIndex(name);
    return at < 0 ? 0 : static_cast<std::size_t>(at);
  }

  std::size_t column(const char* prefix, const std::string& field) const {
    return static_cast<std::size_t>(history_.fieldIndex(prefix + field));
  }

  // Sets a column of the next row only; the others keep what every row of the entry holds.
  void set(std::size_t column, const Value& value) {
    row_[column] = value;
    set_.push_back(column);
  }

  // The values come from records of the invoice tables, whose types the columns share; a store
  // whose history table was made otherwise refuses them here.
  Status fitColumn(std::size_t i) {
    return host::fitValue(history_.fields[i].type, history_.fields[i].name, row_[i]);
  }

  // Writes the row and takes its own columns out of it again, also when it fails.
  Status insert() {
    Status s = fitted_;
    for (std::size_t i : set_) {
      if (!s) break;
      s = fitColumn(i);
    }
    if (s) s = store_.insert(history_, row_, nullptr).status();
    for (std::size_t i : set_) row_[i] = Value::blank();
    set_.clear();
    return s;
  }

  host::TableStore& store_;
  const TableSchema& history_;
  std::vector<Value> row_;
  std::vector<std::size_t> set_;  // the columns of row_ the next row sets
  Status fitted_ = Status::ok();  // how what every row holds fitted its columns
  int position_ = 0;
  std::vector<HistoryColumns>& columns_;
  const HistoryColumns* last_ = nullptr;  // the one found last, in columns_
};

// The rows that take the invoice from `before` to `after`: the master record first, then the
// line items in `after`'s line order, then those `after` lacks in `before`'s.
Status writeDifference(HistoryEntryWriter& w, const TableSchema& master, const TableSchema& detail,
                       const InvoiceRecords& before, const InvoiceRecords& after) {
  if (before.master || after.master) {
    const std::string_view change = !before.master  ? kChangeAdded
                                    : !after.master ? kChangeRemoved
                                                    : kChangeChanged;
    HOST_RETURN_IF_ERROR(w.record(master, false, change, before.master ? &*before.master : nullptr,
                                  after.master ? &*after.master : nullptr));
  }
  const auto item = static_cast<std::size_t>(detail.fieldIndex("itemNumber"));
  // Each earlier line by its item number, and whether `after` still has it.
  std::map<std::string, std::pair<const StoredRow*, bool>> earlier;
  for (const StoredRow& line : before.lines)
    earlier.insert_or_assign(line.values[item].toString(), std::pair{&line, false});
  for (const StoredRow& line : after.lines) {
    if (auto it = earlier.find(line.values[item].toString()); it != earlier.end()) {
      it->second.second = true;
      HOST_RETURN_IF_ERROR(w.record(detail, true, kChangeChanged, it->second.first, &line));
    } else {
      HOST_RETURN_IF_ERROR(w.record(detail, true, kChangeAdded, nullptr, &line));
    }
  }
  for (const StoredRow& line : before.lines) {
    if (!earlier.find(line.values[item].toString())->second.second)
      HOST_RETURN_IF_ERROR(w.record(detail, true, kChangeRemoved, &line, nullptr));
  }
  return Status::ok();
}

Status writeStanding(HistoryEntryWriter& w, const TableSchema& master, const TableSchema& detail,
                     const InvoiceRecords& now) {
  if (now.master)
    HOST_RETURN_IF_ERROR(w.record(master, false, kChangeStands, nullptr, &*now.master));
  for (const StoredRow& line : now.lines)
    HOST_RETURN_IF_ERROR(w.record(detail, true, kChangeStands, nullptr, &line));
  return Status::ok();
}

Status writeHistoryEntry(host::Session& session, const TableSchema& history, const Value& number,
                         std::string_view step, const std::string& user, const std::string& time,
                         const std::string& fromUser, const EntryBody& body, HistoryKept* kept) {
  host::TableStore& store = session.sharedStore();
  HistoryKept own;
  HistoryKept& k = kept ? *kept : own;
  TableAt master, detail;
  HOST_RETURN_IF_ERROR(findSessionTable(session, kMasterTable, master));
  HOST_RETURN_IF_ERROR(findSessionTable(session, kDetailTable, detail));
  auto asOfNow = [&] {
    const host::StatusOr<host::TableStore::TableChanges> now = store.tableChanges(history.name);
    return now ? *now : host::TableStore::TableChanges{};
  };
  const bool numbered = k.asOf.known && k.invoice == number && asOfNow() == k.asOf;
  k.asOf = {};
  int last = k.entry;
  if (!numbered) HOST_RETURN_IF_ERROR(lastHistoryEntry(store, history, number.toString(), last));
  HistoryEntryWriter w(store, history, k.columns, number, last + 1, step, user, time);
  HOST_RETURN_IF_ERROR(w.header(fromUser));
  HOST_RETURN_IF_ERROR(body(w, master, detail));
  k.invoice = number;
  k.entry = last + 1;
  k.asOf = asOfNow();
  return Status::ok();
}

Status writeTakeover(host::Session& session, const TableSchema& history, const Value& number,
                     const std::string& user, const std::string& time,
                     const std::string& fromUser) {
  return writeHistoryEntry(
      session, history, number, kStepTakeover, user, time, fromUser,
      [&](HistoryEntryWriter& w, const TableAt& master, const TableAt& detail) -> Status {
        InvoiceRecords now;
        HOST_RETURN_IF_ERROR(readInvoiceRecords(master, detail, number, now));
        return writeStanding(w, master.schema, detail.schema, now);
      });
}

}  // namespace data
