#pragma once
// Writing one entry of an invoice's history (data/invoice_tables.h): reading the invoice's
// records from the shared tables or from the copies of its prior state, and the rows that take
// it from one state to another, or that show it as it stands. Who decides when an entry is
// written, and in which transaction, is the caller's (the form's steps, entity/history.h; the
// removal of stale locks, app/admin.h).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/session.h"

namespace data {

// One invoice's records as read from one pair of tables: its master record (if any) and its
// line items in line order.
struct InvoiceRecords {
  std::optional<host::StoredRow> master;
  std::vector<host::StoredRow> lines;
};

// A table of a session's stores with the store's definition of it.
struct TableAt {
  host::TableStore* store = nullptr;
  host::TableSchema schema;
};

// Finds `name` (":priv:" names in the private directory); kNoSuchTable when missing.
[[nodiscard]] host::Status findSessionTable(host::Session& session, std::string_view name,
                                            TableAt& out);

// The invoice's records in a pair of tables (the shared ones, or the copies of a prior state).
[[nodiscard]] host::Status readInvoiceRecords(const TableAt& master, const TableAt& detail,
                                              const host::Value& number, InvoiceRecords& out);
// The invoice's records in the session's copy tables.
[[nodiscard]] host::Status readPriorCopies(host::Session& session, const host::Value& number,
                                           InvoiceRecords& out);
// Whether the session's copy tables hold a complete prior state of invoice `number`: the
// record that vouches for them (written last in their save) names it. Pushes nothing.
bool completePriorState(host::Session& session, const host::Value& number);

// An invoice's records in the shared tables and in the copies of its prior state, read once
// for the commit's question and again, only where they may have changed since, for its entry.
struct InvoiceReading {
  host::Value number;
  host::TableSchema master, detail;  // the shared tables' definitions
  bool copiesFound = false;          // whether the copy tables exist (then `copies` is read)
  bool prior = false;                // whether they hold a complete prior state of the invoice
  InvoiceRecords shared, copies;
  // The tables read, with what each was true as of (TableStore::tableChanges).
  struct Read {
    host::TableStore* store = nullptr;
    std::string table;
    host::TableStore::TableChanges asOf;
  };
  std::vector<Read> reads;
};
// Reads invoice `number` from the shared tables and from the copy tables, when they exist.
[[nodiscard]] host::Status readInvoice(host::Session& session, const host::Value& number,
                                       InvoiceReading& out);
// Whether `reading` is still what readInvoice would read: every store it read can tell, and
// none of its tables has changed since.
bool stillTrue(const InvoiceReading& reading);

// A moment as History.StepTime holds it: UTC, 2026-12-25T14:02:05Z.
std::string historyTime(std::chrono::system_clock::time_point at);
// The moment such a text names; none for text of another shape.
std::optional<std::chrono::sys_seconds> parseHistoryTime(std::string_view text);

class HistoryEntryWriter;

// Writes the rows of an entry's records; given the shared MASTER.DB and DETAIL.DB.
using EntryBody =
    std::function<host::Status(HistoryEntryWriter&, const TableAt& master, const TableAt& detail)>;

// Where one record table's fields go in History: the old and new columns of each field an
// entry compares (historyFields), and a line item's line and item number in its table. Worked
// out for one definition of the record table and one of History.
struct HistoryColumns {
  struct Column {
    std::size_t field, oldColumn, newColumn;
  };
  std::string table;
  std::vector<host::FieldDef> recordFields, historyFields;  // the definitions worked out for
  std::vector<Column> compared;
  std::size_t lineNumber = 0, itemNumber = 0;
};

// What one writer keeps from its entries for the next: where the record tables' fields go,
// and the last entry it wrote of an invoice with what the History table was true as of just
// after its rows (TableStore::tableChanges). While the store says that nothing has changed
// the table since, the invoice's next entry is numbered from it without a read.
struct HistoryKept {
  std::vector<HistoryColumns> columns;
  host::Value invoice;
  int entry = 0;
  host::TableStore::TableChanges asOf;  // `known` false: no entry known
};

// Writes one entry of invoice `number`, numbered after its last: its heading row (step, user,
// time, and `fromUser` for a takeover), then whatever `body` writes. `history` is the store's
// definition of the table. Requires the caller's transaction of the shared tables to be begun
// (the rows are written whole or not at all) and no other writer of this invoice's history.
// `kept`, when given, is used and then kept up to date (no entry known when writing fails).
[[nodiscard]] host::Status writeHistoryEntry(host::Session& session,
                                             const host::TableSchema& history,
                                             const host::Value& number, std::string_view step,
                                             const std::string& user, const std::string& time,
                                             const std::string& fromUser, const EntryBody& body,
                                             HistoryKept* kept = nullptr);

// The rows that take the invoice from `before` to `after`: the master record first, then the
// line items in `after`'s line order, then those `after` lacks, in `before`'s.
[[nodiscard]] host::Status writeDifference(HistoryEntryWriter& w, const host::TableSchema& master,
                                           const host::TableSchema& detail,
                                           const InvoiceRecords& before,
                                           const InvoiceRecords& after);
// The rows that show the invoice as it stands: every field of every record.
[[nodiscard]] host::Status writeStanding(HistoryEntryWriter& w, const host::TableSchema& master,
                                         const host::TableSchema& detail,
                                         const InvoiceRecords& now);

// Writes the entry of a takeover of the invoice's stale lock from `fromUser` by `user`, with
// the invoice as it stands. Same requirements as writeHistoryEntry.
[[nodiscard]] host::Status writeTakeover(host::Session& session, const host::TableSchema& history,
                                         const host::Value& number, const std::string& user,
                                         const std::string& time, const std::string& fromUser);

}  // namespace data
