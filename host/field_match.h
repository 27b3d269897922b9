#pragma once
// The comparison a search makes between a stored field and the value wanted, and the search
// made by reading a view in batches: what a store without a search of its own does, and what
// the host does for a view whose record tests the store cannot make.

#include <functional>
#include <optional>
#include <vector>

#include "host/table_store.h"

namespace host {

// Whether `have` matches `wanted` as `kind` compares (see FieldMatch).
bool fieldMatches(const Value& have, const Value& wanted, FieldMatch kind);

// One read of a view: up to `limit` records from the seek position, as TableStore::read.
using ViewReader = std::function<Status(Seek seek, const StoredRow* from, std::size_t limit,
                                        std::vector<StoredRow>& out)>;

// Reads forwards through `read` from the first record until a record's `field` matches:
// its id, or nullopt after the last record.
[[nodiscard]] StatusOr<std::optional<RowId>> findFirstByReading(const ViewReader& read, int field,
                                                                const Value& wanted,
                                                                FieldMatch kind);

}  // namespace host
