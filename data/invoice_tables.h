#pragma once
// The invoice tables: the four shared tables that installation creates, and the naming of the
// two copy tables in the private directory.

#include <string>
#include <string_view>
#include <vector>

#include "host/schema.h"

namespace data {

inline constexpr std::string_view kMasterTable = "MASTER.DB";
inline constexpr std::string_view kDetailTable = "DETAIL.DB";
inline constexpr std::string_view kSequenceTable = "Sequence";
inline constexpr std::string_view kEntityLockTable = "Entitylk";

// Sequence's one field: the next surrogate key to hand out.
inline constexpr std::string_view kCounterField = "SequenceNumber";

// DETAIL.DB's index that links line items to their invoice, in line order.
inline constexpr std::string_view kInvoiceSequenceIndex = "InvoiceSequenceIndex";

// Surrogate keys: 12 decimal digits with leading zeros; the counter never passes this.
inline constexpr int kKeyDigits = 12;
inline constexpr double kLargestKey = 999999999999.0;

// Width of Entitylk.UserID: an account name fits.
inline constexpr int kUserIdWidth = 64;

// Entitylk's third field, after the two the lock protocol reads: the moment the holder took
// the lock, in whole seconds since 1970-01-01 00:00 UTC, for the message that names the
// holder. Blank when unknown (a lock record written before the field was there).
inline constexpr std::string_view kLockedSinceField = "LockedSince";

host::TableSchema masterSchema();
host::TableSchema detailSchema();
host::TableSchema sequenceSchema();
host::TableSchema entityLockSchema();
// Entitylk as schema version 1 installed it: EntityID and UserID alone, with no rules.
host::TableSchema entityLockSchemaV1();

// The private table that vouches for the copy tables: one record, written last in the copies'
// own transaction, naming the invoice they hold and whether it was new when it was locked.
// Copies without it (a save that failed part-way, another invoice's leftovers) are no prior
// state of the invoice and are never restored from.
inline constexpr std::string_view kPriorStateTable = "PriorState";
host::TableSchema priorStateSchema();

// The four shared tables, in installation order.
std::vector<host::TableSchema> sharedSchemas();

// The history of the invoices: what each commit, rollback and delete of an invoice changed,
// and each takeover of a stale lock, written by the form alongside the step. One row per entry
// (Position 0: the step, who and when) and one per record it changed (Position 1 on), keyed by
// invoice, entry (numbered from 1 within the invoice) and position, so that an invoice's
// history is one range of the key. A record's row holds, for each field of MASTER.DB or
// DETAIL.DB but the keys, its old value in Old<Field> and its new one in New<Field>, in the
// field's own type; a changed record fills only the fields that changed.
inline constexpr std::string_view kHistoryTable = "History";
host::TableSchema historySchema();
// Whether a store's History table has this version's fields and key: an entry's rows are laid
// out by those columns, so one made otherwise is neither written nor read.
bool isHistoryOfThisVersion(const host::TableSchema& found);
// The fields of a master record or a line item that a history compares: all but the key and
// the link to the invoice; positions in `schema`.
std::vector<std::size_t> historyFields(const host::TableSchema& schema);

// Every table installation creates: the shared tables, then the history.
std::vector<host::TableSchema> installedSchemas();

// The copy of a table in the private directory: ":priv:" followed by the bare table name.
std::string copyTableName(std::string_view bareTableName);

// A key as stored: 42 becomes "000000000042". Requires 0 <= key <= kLargestKey.
std::string formatKey(double key);

}  // namespace data
