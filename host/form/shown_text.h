#pragma once
// The text a data object's field shows for a value other than the one on screen (a value saved
// before the user's changes, a line item out of view), formatted as the field shows its own.

#include <string>
#include <string_view>

#include "host/form/display_format.h"
#include "host/form/object_spec.h"
#include "host/value.h"

namespace host::form {

class UIObject;

// The display format that `field`'s design names among `form`'s formats; as stored when it
// names none, or one whose specification the host cannot read.
DisplayFormat displayFormatOf(const FormSpec& form, const ObjectSpec& field);

// The text that the field of `dataObject` showing the table field `fieldName` would show for
// `value`: by the table field's type, the object's display format and the form's regional
// settings. A table field that no object inside `dataObject` shows is formatted as stored for
// its type. Without the form's record-editing engine, outside a data object, or for a name the
// table lacks: the value as stored (Value::toString()). Never fails; pushes nothing.
std::string shownText(UIObject& dataObject, std::string_view fieldName, const Value& value);

}  // namespace host::form
