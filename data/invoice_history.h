#pragma once
// The history table's rows as entries: the names its rows are written with, and the reading of
// an invoice's history. The form writes the rows (entity/history); tools and the window read
// them here.

#include <string>
#include <vector>

#include "host/schema.h"
#include "host/table_store.h"

namespace data {

// The steps an entry records, as stored in History.Step.
inline constexpr std::string_view kStepCommit = "Commit";
inline constexpr std::string_view kStepRollback = "Rollback";
inline constexpr std::string_view kStepDelete = "Delete";
inline constexpr std::string_view kStepTakeover = "Takeover";

// What a record's row says of it, as stored in History.Change: its fields changed (those that
// did, old and new), it was added or removed (every field, so new and deleted records stand
// whole), or it stands so (a takeover lists every field of every record as the ended program
// left them, since what that program had posted has no prior state to compare with).
inline constexpr std::string_view kChangeChanged = "Changed";
inline constexpr std::string_view kChangeAdded = "Added";
inline constexpr std::string_view kChangeRemoved = "Removed";
inline constexpr std::string_view kChangeStands = "Stands";

// History.Record of a record's row.
inline constexpr std::string_view kRecordInvoice = "Invoice";
inline constexpr std::string_view kRecordLine = "Line";

struct HistoryChange {
  std::string record;      // kRecordInvoice or kRecordLine
  int lineNumber = 0;      // a line item's line number (its new one when it changed)
  std::string itemNumber;  // a line item's key
  std::string field;       // the field of MASTER.DB or DETAIL.DB
  std::string change;      // kChangeChanged, ... (of the record)
  host::Value oldValue;    // blank for none
  host::Value newValue;
  friend bool operator==(const HistoryChange&, const HistoryChange&) = default;
};

struct HistoryEntry {
  std::string invoice;
  int entry = 0;  // from 1, in the order the steps were taken
  std::string step;
  std::string user;
  std::string time;      // UTC, as 2026-12-25T07:52:05Z
  std::string fromUser;  // a takeover's earlier holder
  std::vector<HistoryChange> changes;
};

// The number of the invoice's last entry, 0 for none. `history` is the store's definition of
// the table.
[[nodiscard]] host::Status lastHistoryEntry(host::TableStore& store,
                                            const host::TableSchema& history,
                                            const std::string& invoice, int& entry);

// The invoice's entries, newest first, each with its changes in the order recorded, a change
// per field of each record's row. A store without the table gives kNoSuchTable.
[[nodiscard]] host::Status readInvoiceHistory(host::TableStore& store, const std::string& invoice,
                                              std::vector<HistoryEntry>& newestFirst);

}  // namespace data
