#include "app/invoice_export.h"

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/admin.h"
#include "app/invoice_tables_found.h"
#include "app/json_text.h"
#include "data/invoice_tables.h"

namespace app {

using host::Status;
using host::StoredRow;
using host::TableSchema;
using host::Value;

namespace {

// How often progress hears, in invoices.
constexpr std::int64_t kProgressEvery = 1000;

// The line items of every invoice, read in the order of the link's index a page at a time. The
// invoices come in key order, which is the index's order of their numbers, so each invoice's
// line items are the next ones read: two streams for the whole store, not a query per
// invoice.
class LineStream {
 public:
  LineStream(host::TableStore& store, const InvoiceTables& tables)
      : store_(store), tables_(tables) {
    view_.order = tables.lineOrder;
  }

  // The line items of the invoice numbered `invoice`, in line-number order; those before it in
  // the index (of invoices the dates leave out, or of none) are passed over.
  Status linesOf(const Value& invoice, std::vector<StoredRow>& out) {
    out.clear();
    const auto field = static_cast<std::size_t>(tables_.invoiceField);
    while (true) {
      if (next_ == page_.size()) {
        HOST_RETURN_IF_ERROR(readPage());
        if (page_.empty()) return Status::ok();
      }
      const Value& of = page_[next_].values[field];
      if (of == invoice) {
        out.push_back(std::move(page_[next_++]));
      } else if (before(of, invoice)) {
        ++next_;
      } else {
        return Status::ok();
      }
    }
  }

 private:
  static constexpr std::size_t kPage = 1000;

  // Index order of invoice numbers: a blank first, then texts by their bytes, as the stores
  // order them.
  static bool before(const Value& a, const Value& b) {
    if (a.isBlank() || b.isBlank()) return a.isBlank() && !b.isBlank();
    return a.isText() && b.isText() && a.asText() < b.asText();
  }

  Status readPage() {
    if (exhausted_) {
      page_.clear();
      next_ = 0;
      return Status::ok();
    }
    std::vector<StoredRow> rows;
    HOST_RETURN_IF_ERROR(store_.read(tables_.detail, view_,
                                     last_ ? host::Seek::kAfter : host::Seek::kFirst,
                                     last_ ? &*last_ : nullptr, kPage, rows));
    exhausted_ = rows.size() < kPage;
    if (!rows.empty()) last_ = rows.back();
    page_ = std::move(rows);
    next_ = 0;
    return Status::ok();
  }

  host::TableStore& store_;
  const InvoiceTables& tables_;
  host::ViewSpec view_;
  std::vector<StoredRow> page_;
  std::size_t next_ = 0;
  std::optional<StoredRow> last_;  // where the next page begins after
  bool exhausted_ = false;
};

// Visits each invoice of `dates` in key order with its line items in their order.
Status forEachInvoice(host::Session& session, const InvoiceDates& dates,
                      const ExportProgress& progress,
                      const std::function<void(const InvoiceTables&, const StoredRow&,
                                               const std::vector<StoredRow>&)>& visit) {
  host::TableStore& store = session.sharedStore();
  HOST_ASSIGN_OR_RETURN(const InvoiceTables tables, findInvoiceTables(store));
  std::int64_t total = 0, seen = 0;
  if (progress) {
    HOST_ASSIGN_OR_RETURN(total, store.count(tables.master, {}));
  }
  const int dateField = tables.master.fieldIndex("Date");
  LineStream lineItems(store, tables);
  Status lineStatus;
  std::vector<StoredRow> lines;
  HOST_RETURN_IF_ERROR(forEachRecord(store, tables.master, [&](const StoredRow& invoice) {
    if (!lineStatus) return;
    if (progress && ++seen % kProgressEvery == 0) progress(seen, total);
    if (dateField >= 0 && !dates.holds(invoice.values[static_cast<std::size_t>(dateField)])) return;
    lineStatus = lineItems.linesOf(invoice.values[0], lines);
    if (lineStatus) visit(tables, invoice, lines);
  }));
  HOST_RETURN_IF_ERROR(lineStatus);
  if (progress) progress(seen, total);
  return Status::ok();
}

const Value& field(const TableSchema& schema, const StoredRow& row, const char* name) {
  static const Value kBlank;
  const int at = schema.fieldIndex(name);
  return at < 0 ? kBlank : row.values[static_cast<std::size_t>(at)];
}

// ---- CSV

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its quotes doubled.
void csvField(std::ostream& out, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out << text;
    return;
  }
  out << '"';
  for (char c : text) {
    if (c == '"') out << '"';
    out << c;
  }
  out << '"';
}

std::string csvValue(const Value& value, const host::FieldType& type,
                     const host::form::RegionalSettings& numbers) {
  if (value.isDate()) return value.asDate().toIso();
  return host::form::formatValue(value, type, host::form::DisplayFormat::asStored(), numbers);
}

// ---- JSON

void jsonValue(std::ostream& out, const Value& value, const host::FieldType& type) {
  if (value.isBlank()) {
    out << "null";
  } else if (value.isDate()) {
    out << '"' << value.asDate().toIso() << '"';
  } else if (value.isText()) {
    jsonString(out, value.asText());
  } else {
    // As stored, in the fixed settings: the shortest digits that read back, '.' as the point.
    out << host::form::formatValue(value, type, host::form::DisplayFormat::asStored(),
                                   host::form::RegionalSettings::fixedForScripts());
  }
}

void jsonObject(std::ostream& out, const TableSchema& schema, const StoredRow& row,
                const std::vector<const char*>& names) {
  out << '{';
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out << ',';
    jsonString(out, names[i]);
    out << ':';
    const int at = schema.fieldIndex(names[i]);
    jsonValue(out, field(schema, row, names[i]),
              at < 0 ? host::FieldType{} : schema.fields[static_cast<std::size_t>(at)].type);
  }
}

}  // namespace

bool InvoiceDates::holds(const Value& date) const {
  if (!from && !to) return true;
  if (!date.isDate()) return false;
  return (!from || date.asDate() >= *from) && (!to || date.asDate() <= *to);
}

Status exportCsv(host::Session& session, const InvoiceDates& dates,
                 const host::form::RegionalSettings& numbers, std::ostream& out,
                 const ExportProgress& progress) {
  host::form::RegionalSettings plain = numbers;
  plain.thousandsSeparator.clear();
  out << "InvoiceNumber,Name,Date,InvoiceAmount,Line,Quantity,Description,Amount\r\n";
  auto column = [&](const TableSchema& schema, const StoredRow& row, const char* name) {
    const int at = schema.fieldIndex(name);
    csvField(out, at < 0 ? std::string()
                         : csvValue(row.values[static_cast<std::size_t>(at)],
                                    schema.fields[static_cast<std::size_t>(at)].type, plain));
  };
  return forEachInvoice(
      session, dates, progress,
      [&](const InvoiceTables& t, const StoredRow& invoice, const std::vector<StoredRow>& lines) {
        auto invoiceColumns = [&] {
          column(t.master, invoice, "InvoiceNumber");
          out << ',';
          column(t.master, invoice, "Name");
          out << ',';
          column(t.master, invoice, "Date");
          out << ',';
          column(t.master, invoice, "Amount");
        };
        if (lines.empty()) {
          invoiceColumns();
          out << ",,,,\r\n";
        }
        for (const StoredRow& line : lines) {
          invoiceColumns();
          for (const char* name : {"SequenceNumber", "Quantity", "Description", "Amount"}) {
            out << ',';
            column(t.detail, line, name);
          }
          out << "\r\n";
        }
      });
}

Status exportJson(host::Session& session, const InvoiceDates& dates, std::ostream& out,
                  const ExportProgress& progress) {
  bool first = true;
  out << '[';
  HOST_RETURN_IF_ERROR(forEachInvoice(
      session, dates, progress,
      [&](const InvoiceTables& t, const StoredRow& invoice, const std::vector<StoredRow>& lines) {
        out << (first ? "\n" : ",\n");
        first = false;
        jsonObject(out, t.master, invoice, {"InvoiceNumber", "Name", "Date", "Amount"});
        out << ",\"lines\":[";
        for (std::size_t i = 0; i < lines.size(); ++i) {
          if (i) out << ',';
          jsonObject(out, t.detail, lines[i],
                     {"SequenceNumber", "Quantity", "Description", "Amount"});
          out << '}';
        }
        out << "]}";
      }));
  out << (first ? "]\n" : "\n]\n");
  return Status::ok();
}

}  // namespace app
