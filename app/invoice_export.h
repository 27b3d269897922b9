#pragma once
// invoicectl export: the invoices with their line items, for a spreadsheet (CSV, RFC 4180) or
// another program (JSON), from either store. Streamed: the invoices are read in key order a
// page at a time and each is written as it is read, so memory stays that of one page however
// many invoices there are.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>

#include "host/date.h"
#include "host/form/display_format.h"
#include "host/session.h"

namespace app {

// The invoices dated from `from` to `to`, both included; either may be open. An invoice
// without a date is exported only when neither is given.
struct InvoiceDates {
  std::optional<host::Date> from;
  std::optional<host::Date> to;
  bool holds(const host::Value& date) const;
};

// Invoices written so far, of `total` in the store (all of them, whatever their dates).
using ExportProgress = std::function<void(std::int64_t written, std::int64_t total)>;

// One header row, then a row per line item (an invoice without any has one row whose line
// columns are empty): InvoiceNumber, Name, Date, InvoiceAmount, Line, Quantity, Description,
// Amount. Dates ISO (YYYY-MM-DD); numbers as stored, in full, with `numbers`' decimal point and
// no grouping; fields quoted where RFC 4180 needs it; lines end in CRLF.
[[nodiscard]] host::Status exportCsv(host::Session& session, const InvoiceDates& dates,
                                     const host::form::RegionalSettings& numbers, std::ostream& out,
                                     const ExportProgress& progress);

// A JSON array with an object per invoice and its line items in "lines"; numbers as JSON
// numbers, dates ISO, blank values null.
[[nodiscard]] host::Status exportJson(host::Session& session, const InvoiceDates& dates,
                                      std::ostream& out, const ExportProgress& progress);

}  // namespace app
