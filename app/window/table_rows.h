#pragma once
// Which line items a table frame shows in its row slots, as the record-editing engine has
// scrolled it.

#include <optional>

namespace host::form {
class Editor;
class UIObject;
}  // namespace host::form

namespace app::window {

struct TableRows {
  int top = 0;    // the line in the first slot (0-based over all the invoice's lines)
  int shown = 1;  // slots on screen
  int count = 0;  // lines, the new or blank one offered after the last included

  // The line in `slot`, or nullopt for a slot below the last line.
  std::optional<int> lineAt(int slot) const {
    const int line = top + slot;
    if (slot < 0 || slot >= shown || line >= count) return std::nullopt;
    return line;
  }
};

// The rows of `tableFrame` (an object of class TableFrame); one empty slot when the editor
// shows no records for it.
TableRows tableRows(host::form::Editor* editor, host::form::UIObject& tableFrame);

// The record object of a table frame, repeated down it once a slot; null when it has none.
host::form::UIObject* rowRecord(host::form::UIObject& tableFrame);

}  // namespace app::window
