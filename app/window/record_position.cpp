#include "app/window/record_position.h"

#include <algorithm>

#include "host/form/editor.h"
#include "host/view_read.h"

namespace app::window {

RecordPosition recordPosition(host::form::Editor& editor, std::int64_t limit) {
  RecordPosition position;
  host::form::DataView* master = editor.master();
  if (!master) return position;
  // A count the store cannot give reads -1, as the logic's cursors answer it.
  const host::StatusOr<std::int64_t> count = master->nrecords();
  position.count = count.isOk() ? *count : -1;
  if (master->isNew() || !master->cursor().recordId()) return position;
  const host::StoredRow from{*master->cursor().recordId(), master->cursor().values()};
  std::vector<host::StoredRow> before;
  // Through the clerk's filter, if any: the place and count are those of the records shown.
  if (!host::readView(master->store(), master->schema(), master->cursor().view(),
                      host::Seek::kBefore, &from, static_cast<std::size_t>(limit) + 1, before)) {
    return position;
  }
  // One more than the limit tells "exactly the limit" from "more than it".
  const auto counted = static_cast<std::int64_t>(before.size());
  position.number = std::min(counted, limit) + 1;
  position.atLeast = counted > limit;
  return position;
}

std::string describe(const RecordPosition& position) {
  if (position.number == 0) return "New record (" + std::to_string(position.count) + " stored)";
  return "Record " + std::to_string(position.number) + (position.atLeast ? "+" : "") + " of " +
         std::to_string(position.count);
}

}  // namespace app::window
