#include "host/table_store.h"

#include "host/field_match.h"

namespace host {

Status TableStore::findFirst(const TableSchema& schema, const ViewSpec& view, int field,
                             const Value& wanted, FieldMatch kind, std::optional<RowId>& out) {
  return findFirstByReading(
      [&](Seek seek, const StoredRow* from, std::size_t limit, std::vector<StoredRow>& rows) {
        return read(schema, view, seek, from, limit, rows);
      },
      field, wanted, kind, out);
}

}  // namespace host
