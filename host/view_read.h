#pragma once
// Reading and counting through a view whose generic filter holds record tests: the store
// answers the rest of the view, the host applies the tests on what it reads. Every read of a
// view goes through here, so that a filter set on a display object holds for its cursors.

#include <cstdint>
#include <optional>
#include <vector>

#include "host/status_or.h"
#include "host/table_store.h"

namespace host {

// Whether `view` shows `row`, a whole record as read: each of its conditions holds (a blank
// value for a blank field) and it passes the record tests. False where a store's own
// comparison could differ (a condition's value of another kind than the field's), so that
// the caller then asks the store.
bool viewShows(const ViewSpec& view, const StoredRow& row);

// As TableStore::read, with the view's record tests applied: up to `limit` records that pass.
[[nodiscard]] Status readView(TableStore& store, const TableSchema& schema, const ViewSpec& view,
                              Seek seek, const StoredRow* from, std::size_t limit,
                              std::vector<StoredRow>& out);
// As TableStore::findFirst, with the view's record tests applied. Without tests the store
// answers alone; with them the view is read in batches and compared here, since a store never
// sees the tests.
StatusOr<std::optional<RowId>> findFirstInView(TableStore& store, const TableSchema& schema,
                                               const ViewSpec& view, int field, const Value& wanted,
                                               FieldMatch kind);
// As TableStore::count, with the view's record tests applied.
StatusOr<std::int64_t> countView(TableStore& store, const TableSchema& schema,
                                 const ViewSpec& view);

}  // namespace host
