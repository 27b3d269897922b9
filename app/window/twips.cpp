#include "app/window/twips.h"

#include "host/form/ui_object.h"

namespace app::window {

QPoint pageOrigin(const host::form::UIObject& object) {
  QPoint at;
  // The form and the page both start at the page's corner.
  for (const host::form::UIObject* o = &object;
       o && !o->is(host::form::ObjectClass::kPage) && !o->is(host::form::ObjectClass::kForm);
       o = o->container()) {
    at += QPoint(o->spec().x, o->spec().y);
  }
  return at;
}

}  // namespace app::window
