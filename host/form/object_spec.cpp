/*
 * Turns an object's class into the fixed text form logic compares with, one literal per
 * enumerator.
 */
#include "host/form/object_spec.h"

namespace host::form {

const char* className(ObjectClass cls) {
  switch (cls) {
    case ObjectClass::kForm:
      return "Form";
    case ObjectClass::kPage:
      return "Page";
    case ObjectClass::kTableFrame:
      return "TableFrame";
    case ObjectClass::kHeader:
      return "Header";
    case ObjectClass::kText:
      return "Text";
    case ObjectClass::kRecord:
      return "Record";
    case ObjectClass::kField:
      return "Field";
    case ObjectClass::kMultirecord:
      return "Multirecord";
    case ObjectClass::kEditRegion:
      return "EditRegion";
    case ObjectClass::kBox:
      return "Box";
    case ObjectClass::kButton:
      return "Button";
  }
  // The switch has no default, so an ObjectClass added without a case here would end up reporting
  // an empty class name.
  return "";
}

}  // namespace host::form
