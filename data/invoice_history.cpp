#include "data/invoice_history.h"

#include <charconv>
#include <cmath>

#include "data/invoice_tables.h"

namespace data {

using host::Status;
using host::Value;

Value historyText(const Value& value) {
  if (value.isBlank()) return Value::blank();
  return Value::text(value.toString());
}

Value historyValue(const Value& text, const host::FieldType& type) {
  if (!text.isText()) return text.isBlank() ? Value::blank() : text;
  const std::string& s = text.asText();
  switch (type.kind) {
    case host::FieldKind::kAlpha:
      return text;
    case host::FieldKind::kShort: {
      std::int64_t n = 0;
      const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
      return r.ec == std::errc() && r.ptr == s.data() + s.size() ? Value::integer(n)
                                                                 : Value::blank();
    }
    case host::FieldKind::kNumber:
    case host::FieldKind::kMoney: {
      double d = 0;
      const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
      return r.ec == std::errc() && r.ptr == s.data() + s.size() ? Value::number(d)
                                                                 : Value::blank();
    }
    case host::FieldKind::kDate: {
      const auto d = host::Date::parseIso(s);
      return d ? Value::date(*d) : Value::blank();
    }
  }
  return Value::blank();
}

namespace {

std::string textOf(const Value& v) { return v.isText() ? v.asText() : v.toString(); }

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
  HOST_RETURN_IF_ERROR(
      store.read(history, invoiceView(invoice), host::Seek::kLast, nullptr, 1, rows));
  entry = rows.empty() ? 0 : intOf(rows.front().values[1]);
  return Status::ok();
}

Status readInvoiceHistory(host::TableStore& store, const std::string& invoice,
                          std::vector<HistoryEntry>& newestFirst) {
  newestFirst.clear();
  std::optional<host::TableSchema> found;
  HOST_RETURN_IF_ERROR(store.findTable(kHistoryTable, found));
  if (!found)
    return Status::error(host::kNoSuchTable, "Table History does not exist in " + store.location() +
                                                 ": invoicectl upgrade adds it");
  const host::TableSchema expected = historySchema();
  if (!found->sameStructure(expected) || found->keyFields != expected.keyFields)
    return Status::error(host::kDamagedTable,
                         "Table History does not have the fields and key of this version");
  const host::TableSchema master = masterSchema(), detail = detailSchema();
  auto typeOf = [&](const std::string& record, const std::string& field) {
    const host::TableSchema& s = record == kRecordLine ? detail : master;
    const int i = s.fieldIndex(field);
    return i < 0 ? host::FieldType{} : s.fields[static_cast<std::size_t>(i)].type;
  };

  constexpr std::size_t kBatch = 1000;
  const host::ViewSpec view = invoiceView(invoice);
  std::vector<HistoryEntry> oldestFirst;
  std::vector<host::StoredRow> rows;
  HOST_RETURN_IF_ERROR(store.read(*found, view, host::Seek::kFirst, nullptr, kBatch, rows));
  while (!rows.empty()) {
    for (const host::StoredRow& row : rows) {
      const auto& v = row.values;
      const int entry = intOf(v[1]);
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
      if (intOf(v[2]) == 0) continue;
      HistoryChange c;
      c.record = textOf(v[7]);
      c.lineNumber = intOf(v[8]);
      c.itemNumber = textOf(v[9]);
      c.field = textOf(v[10]);
      c.change = textOf(v[11]);
      const host::FieldType type = typeOf(c.record, c.field);
      c.oldValue = historyValue(v[12], type);
      c.newValue = historyValue(v[13], type);
      oldestFirst.back().changes.push_back(std::move(c));
    }
    if (rows.size() < kBatch) break;
    const host::StoredRow last = rows.back();
    HOST_RETURN_IF_ERROR(store.read(*found, view, host::Seek::kAfter, &last, kBatch, rows));
  }
  newestFirst.assign(std::make_move_iterator(oldestFirst.rbegin()),
                     std::make_move_iterator(oldestFirst.rend()));
  return Status::ok();
}

}  // namespace data
