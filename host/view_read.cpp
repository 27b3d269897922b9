/*
 * Applies a view's record tests on top of what the store returns. Without tests, reading, finding
 * and counting go straight to the store. With them, the store gets a copy of the view stripped of
 * its tests and is read in batches, each continuing from the last row of the one before, while
 * passes() picks the rows. findFirstInView does this through readView, so both follow the same
 * rule.
 */
#include "host/view_read.h"

#include <algorithm>

#include "host/field_match.h"

namespace host {

namespace {

constexpr std::size_t kBatch = 256;

bool passes(const ViewSpec& view, const StoredRow& row) {
  return std::all_of(view.tests.begin(), view.tests.end(),
                     [&](const RecordTest& test) { return test(row.values); });
}

bool holds(const Condition& c, const StoredRow& row) {
  // A condition on a field the row does not have counts as failed, so viewShows answers false
  // instead of reading past the values.
  if (c.field < 0 || static_cast<std::size_t>(c.field) >= row.values.size()) return false;
  return compareStored(row.values[static_cast<std::size_t>(c.field)], c.value) == 0;
}

}  // namespace

bool viewShows(const ViewSpec& view, const StoredRow& row) {
  auto all = [&](const std::vector<Condition>& conditions) {
    return std::all_of(conditions.begin(), conditions.end(),
                       [&](const Condition& c) { return holds(c, row); });
  };
  return all(view.restriction) && all(view.filter) && passes(view, row);
}

Status readView(TableStore& store, const TableSchema& schema, const ViewSpec& view, Seek seek,
                const StoredRow* from, std::size_t limit, std::vector<StoredRow>& out) {
  if (view.tests.empty()) return store.read(schema, view, seek, from, limit, out);
  ViewSpec stored = view;
  stored.tests.clear();
  out.clear();
  // The first read uses the caller's seek; later ones go on in its direction, so kLast continues
  // as kBefore and kFirst as kAfter.
  const bool backwards = seek == Seek::kLast || seek == Seek::kBefore;
  std::vector<StoredRow> batch;
  StoredRow last;
  while (out.size() < limit) {
    HOST_RETURN_IF_ERROR(store.read(schema, stored, seek, from, kBatch, batch));
    for (StoredRow& row : batch) {
      // A batch can hold more passing rows than are still wanted, so the limit is tested for each
      // row as well.
      if (out.size() < limit && passes(view, row)) out.push_back(row);
    }
    // A short batch means the stored rows have run out: 600 rows come as 256, 256 and 88, and the
    // third ends the loop.
    if (batch.size() < kBatch) break;
    // Copied out because the next read refills `batch` while `from` still has to point at this
    // row.
    last = batch.back();
    from = &last;
    seek = backwards ? Seek::kBefore : Seek::kAfter;
  }
  return Status::ok();
}

StatusOr<std::optional<RowId>> findFirstInView(TableStore& store, const TableSchema& schema,
                                               const ViewSpec& view, int field, const Value& wanted,
                                               FieldMatch kind) {
  if (view.tests.empty()) return store.findFirst(schema, view, field, wanted, kind);
  HOST_RETURN_IF_ERROR(requireField(schema, field));
  return findFirstByReading(
      [&](Seek seek, const StoredRow* from, std::size_t limit, std::vector<StoredRow>& rows) {
        return readView(store, schema, view, seek, from, limit, rows);
      },
      field, wanted, kind);
}

StatusOr<std::int64_t> countView(TableStore& store, const TableSchema& schema,
                                 const ViewSpec& view) {
  if (view.tests.empty()) return store.count(schema, view);
  std::int64_t n = 0;
  ViewSpec stored = view;
  stored.tests.clear();
  std::vector<StoredRow> batch;
  StoredRow last;
  const StoredRow* from = nullptr;
  Seek seek = Seek::kFirst;
  for (;;) {
    HOST_RETURN_IF_ERROR(store.read(schema, stored, seek, from, kBatch, batch));
    n += std::count_if(batch.begin(), batch.end(),
                       [&](const StoredRow& row) { return passes(view, row); });
    if (batch.size() < kBatch) return n;
    last = batch.back();
    from = &last;
    seek = Seek::kAfter;
  }
}

}  // namespace host
