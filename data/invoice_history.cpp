/*
 * Reads an invoice's history back out of the History table and finds the number of its last entry.
 * Both readers restrict the table to one invoice through the same view. The full read first checks
 * the table's definition, because later steps address columns by position, then goes through the
 * rows in batches, folding consecutive rows with one entry number into one entry. Entries are
 * gathered oldest first and reversed at the end, so a failed read leaves the caller's list empty.
 */
#include "data/invoice_history.h"

#include <cmath>

#include "data/invoice_tables.h"

namespace data {

using host::Status;
using host::Value;

namespace {

std::string textOf(const Value& v) { return v.isText() ? v.asText() : v.toString(); }

// Rounds to the nearest integer; a value that is neither integer nor number, such as a blank,
// gives 0.
int intOf(const Value& v) {
  if (v.isInteger() || v.isNumber()) return static_cast<int>(std::llround(v.numeric()));
  return 0;
}

host::ViewSpec invoiceView(const std::string& invoice) {
  host::ViewSpec view;
  view.restriction = {{0, Value::text(invoice)}};
  return view;
}

}  // namespace

Status lastHistoryEntry(host::TableStore& store, const host::TableSchema& history,
                        const std::string& invoice, int& entry) {
  std::vector<host::StoredRow> rows;
  // The entry number is a field of the key: the key's own fields serve, the row's others not.
  HOST_RETURN_IF_ERROR(
      store.readOrderFields(history, invoiceView(invoice), host::Seek::kLast, nullptr, 1, rows)
          .status());
  // With 0 for no rows, a caller that adds one numbers the first entry 1.
  entry = rows.empty() ? 0 : intOf(rows.front().values[1]);
  return Status::ok();
}

Status readInvoiceHistory(host::TableStore& store, const std::string& invoice,
                          std::vector<HistoryEntry>& newestFirst) {
  newestFirst.clear();
  HOST_ASSIGN_OR_RETURN(std::optional<host::TableSchema> found, store.findTable(kHistoryTable));
  if (!found)
    return Status::error(host::kNoSuchTable, "Table History does not exist in " + store.location() +
                                                 ": invoicectl upgrade adds it");
  const host::TableSchema expected = historySchema();
  if (!found->sameStructure(expected) || found->keyFields != expected.keyFields)
    return Status::error(host::kDamagedTable,
                         "Table History does not have the fields and key of this version");
  const host::TableSchema master = masterSchema(), detail = detailSchema();
  // Each record field's old and new columns in the store's definition of History.
  struct Columns {
    std::string field;
    std::size_t oldColumn, newColumn;
  };
  auto columnsOf = [&](const host::TableSchema& record) {
    std::vector<Columns> columns;
    for (std::size_t f : historyFields(record)) {
      const std::string& name = record.fields[f].name;
      // The cast needs both columns to exist: a negative index for a missing name would become a
      // huge position.
      columns.push_back({name, static_cast<std::size_t>(found->fieldIndex("Old" + name)),
                         static_cast<std::size_t>(found->fieldIndex("New" + name))});
    }
    return columns;
  };
  const std::vector<Columns> masterColumns = columnsOf(master), lineColumns = columnsOf(detail);

  constexpr std::size_t kBatch = 1000;
  const host::ViewSpec view = invoiceView(invoice);
  std::vector<HistoryEntry> oldestFirst;
  std::vector<host::StoredRow> rows;
  HOST_RETURN_IF_ERROR(store.read(*found, view, host::Seek::kFirst, nullptr, kBatch, rows));
  while (!rows.empty()) {
    for (const host::StoredRow& row : rows) {
      const auto& v = row.values;
      const int entry = intOf(v[1]);
      // Relies on an entry's rows being adjacent: entry numbers 1, 1, 2 make two entries.
      if (oldestFirst.empty() || oldestFirst.back().entry != entry) {
        HistoryEntry e;
        e.invoice = invoice;
        e.entry = entry;
        e.step = textOf(v[3]);
        e.user = textOf(v[4]);
        e.time = textOf(v[5]);
        e.fromUser = textOf(v[6]);
        oldestFirst.push_back(std::move(e));
      }
      // Position 0 is the heading row, which describes no record.
      if (intOf(v[2]) == 0) continue;
      HistoryChange c;
      c.record = textOf(v[7]);
      c.lineNumber = intOf(v[8]);
      c.itemNumber = textOf(v[9]);
      c.change = textOf(v[10]);
      for (const Columns& col : c.record == kRecordLine ? lineColumns : masterColumns) {
        c.field = col.field;
        c.oldValue = v[col.oldColumn];
        c.newValue = v[col.newColumn];
        // A changed record's row leaves its unchanged fields blank on both sides; other kinds of
        // row list even blank fields.
        if (c.change == kChangeChanged && c.oldValue == c.newValue) continue;
        oldestFirst.back().changes.push_back(c);
      }
    }
    // A short batch is the last: 2500 rows take three reads, while exactly 1000 take a second,
    // empty one.
    if (rows.size() < kBatch) break;
    // Copied because the next read refills the vector it comes from.
    const host::StoredRow last = rows.back();
    HOST_RETURN_IF_ERROR(store.read(*found, view, host::Seek::kAfter, &last, kBatch, rows));
  }
  newestFirst.assign(std::make_move_iterator(oldestFirst.rbegin()),
                     std::make_move_iterator(oldestFirst.rend()));
  return Status::ok();
}

}  // namespace data
