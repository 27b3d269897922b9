/*
 * Formats a value the way a data object's field would show it, from three sources: the editor's
 * view gives the column type, the field object's design names the display format, and the editor
 * holds the regional settings. When the view or the column is missing, the value's own text is
 * returned instead.
 */
#include "host/form/shown_text.h"

#include <vector>

#include "host/form/data_view.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/ui_object.h"
#include "host/text.h"

namespace host::form {

namespace {

// The field object inside `root` bound to the table field `fieldName` (a field without a
// binding of its own shows the table field of its name).
UIObject* fieldShowing(UIObject& root, std::string_view fieldName) {
  std::vector<UIObject*> stack{&root};
  while (!stack.empty()) {
    UIObject* o = stack.back();
    stack.pop_back();
    if (o->is(ObjectClass::kField) &&
        equalsIgnoreCase(o->spec().field.empty() ? o->name() : o->spec().field, fieldName))
      return o;
    // Children are popped last first, so of two sibling fields bound to the same table field, the
    // later drawn one decides the format.
    for (const auto& child : o->children()) stack.push_back(child.get());
  }
  return nullptr;
}

}  // namespace

DisplayFormat displayFormatOf(const FormSpec& form, const ObjectSpec& field) {
  for (const FormatSpec& f : form.formats) {
    if (equalsIgnoreCase(f.name, field.format)) {
      // An unreadable specification does not end the search: a later format of the same name may
      // still serve.
      if (auto format = DisplayFormat::fromSpecification(f.specification)) return *format;
    }
  }
  return DisplayFormat::asStored();
}

std::string shownText(UIObject& dataObject, std::string_view fieldName, const Value& value) {
  Editor* editor = dataObject.form().editor();
  DataView* view = editor ? editor->viewOf(dataObject) : nullptr;
  const int index = view ? view->fieldIndex(fieldName) : -1;
  // -1 stands for three cases alike: no editor, no view for the object, or no such table field.
  if (index < 0) return value.toString();
  const UIObject* field = fieldShowing(*dataObject.dataObject(), fieldName);
  const DisplayFormat format =
      field ? displayFormatOf(dataObject.form().spec(), field->spec()) : DisplayFormat::asStored();
  return formatValue(value, view->schema().fields[static_cast<std::size_t>(index)].type, format,
                     editor->settings());
}

}  // namespace host::form
