/*
 * Reads a table frame's scroll state from the editor and finds its record object.
 */
#include "app/window/table_rows.h"

#include "host/form/editor.h"
#include "host/form/ui_object.h"

namespace app::window {

TableRows tableRows(host::form::Editor* editor, host::form::UIObject& tableFrame) {
  host::form::DataView* view = editor ? editor->viewOf(tableFrame) : nullptr;
  // The defaults give one slot and no lines, so lineAt(0) is nullopt.
  if (!view) return {};
  return {view->topRow(), view->rowsShown(), view->rowCount()};
}

host::form::UIObject* rowRecord(host::form::UIObject& tableFrame) {
  for (const auto& child : tableFrame.children()) {
    if (child->is(host::form::ObjectClass::kRecord)) return child.get();
  }
  return nullptr;
}

}  // namespace app::window
