/*
 * Tests one value against another, and finds a view's first matching record by reading it batch by
 * batch, holding one batch at a time.
 */
#include "host/field_match.h"

#include <algorithm>

#include "host/text.h"

namespace host {

namespace {
// Enough records per read that the round trips do not count, few enough to hold at once.
constexpr std::size_t kBatch = 1000;
}  // namespace

bool fieldMatches(const Value& have, const Value& wanted, FieldMatch kind) {
  // A wanted value that is not text has no prefix, so it is compared for equality whatever the
  // kind.
  if (kind == FieldMatch::kEqual || !wanted.isText()) return have == wanted;
  if (!have.isText()) return false;
  const std::string& text = have.asText();
  const std::string& prefix = wanted.asText();
  return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

StatusOr<std::optional<RowId>> findFirstByReading(const ViewReader& read, int field,
                                                  const Value& wanted, FieldMatch kind) {
  const auto index = static_cast<std::size_t>(field);
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(read(Seek::kFirst, nullptr, kBatch, rows));
  for (;;) {
    const auto hit = std::find_if(rows.begin(), rows.end(), [&](const StoredRow& row) {
      return index < row.values.size() && fieldMatches(row.values[index], wanted, kind);
    });
    if (hit != rows.end()) return std::optional<RowId>(hit->id);
    // A short batch is the view's last. Exactly 1000 records without a match cost a second, empty
    // read.
    if (rows.size() < kBatch) return std::optional<RowId>();
    // Moved out first, since the next read refills the vector that holds it.
    const StoredRow last = std::move(rows.back());
    HOST_RETURN_IF_ERROR(read(Seek::kAfter, &last, kBatch, rows));
  }
}

}  // namespace host
