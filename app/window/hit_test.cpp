/*
 * Finds the object under a point by walking the object tree from the page down, adding up each
 * parent's offset on the way. A table frame's record exists once in the tree but is drawn once per
 * line, so the walk shifts it to the slot under the point and passes the line number down to
 * whatever is hit inside it.
 */
#include "app/window/hit_test.h"

#include <QRect>

#include "app/window/table_rows.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/ui_object.h"

namespace app::window {

namespace {

using host::form::ObjectClass;
using host::form::UIObject;

QRect twipRect(const UIObject& o, QPoint origin) {
  return QRect(origin.x() + o.spec().x, origin.y() + o.spec().y, o.spec().w, o.spec().h);
}

// Later objects lie over earlier ones, so children are tried last first, and a container only
// when none of its children is hit.
Hit hitWithin(UIObject& object, QPoint origin, QPoint at, std::optional<int> row,
              host::form::Editor* editor) {
  const QRect area = twipRect(object, origin);
  const QPoint inner = area.topLeft();
  const auto& children = object.children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    UIObject& child = **it;
    if (object.is(ObjectClass::kTableFrame) && child.is(ObjectClass::kRecord)) {
      const int height = child.spec().h;
      const int fromTop = at.y() - (inner.y() + child.spec().y);
      // Above the first slot fromTop is negative, and integer division would round -100 / 300 to
      // slot 0.
      if (height <= 0 || fromTop < 0) continue;
      const int slot = fromTop / height;
      const TableRows rows = tableRows(editor, object);
      const int line = rows.top + slot;
      if (slot >= rows.shown || !editor || line >= editor->clickableLines(object)) continue;
      const Hit hit = hitWithin(child, inner + QPoint(0, slot * height), at, line, editor);
      if (hit.object) return hit;
      continue;
    }
    const Hit hit = hitWithin(child, inner, at, row, editor);
    if (hit.object) return hit;
  }
  // Tested after the children, so a child reaching past its parent's box can still be hit.
  if (area.contains(at)) return {&object, row};
  return {};
}

}  // namespace

Hit hitTest(host::form::Form& form, QPoint at) {
  UIObject& page = form.page();
  // The page's own corner is the origin of `at`.
  Hit hit =
      hitWithin(page, QPoint(-page.spec().x, -page.spec().y), at, std::nullopt, form.editor());
  if (hit.object == &page) return {};
  return hit;
}

}  // namespace app::window
