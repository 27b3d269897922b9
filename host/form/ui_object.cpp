/*
 * Builds the tree of display objects from a form's design and answers questions about it. Names,
 * containment and table are worked out here by walking container links upward or children
 * downward. Record state, values and cursors come from the form's editor, and actions go to the
 * form. A form may have no editor, so each call that needs one tests for it first.
 */
#include "host/form/ui_object.h"

#include "host/form/form.h"
#include "host/schema.h"
#include "host/tcursor.h"

namespace host::form {

UIObject::UIObject(Form& form, UIObject* container, const ObjectSpec& spec)
    : form_(&form), container_(container) {
  // The copy drops its children, so the design's subtree is not held again at every level; the
  // loop below must therefore read them from `spec`, not `spec_`.
  spec_ = spec;
  spec_.children.clear();
  for (const ObjectSpec& child : spec.children)
    children_.push_back(std::make_unique<UIObject>(form, this, child));
}

UIObject::~UIObject() = default;

bool UIObject::isWithin(const UIObject& other) const {
  for (const UIObject* o = this; o; o = o->container_) {
    if (o == &other) return true;
  }
  return false;
}

std::string UIObject::fullname() const {
  // The form has no container and yields "", so its own name never starts a path: the page is
  // "Page", not "Form.Page".
  if (!container_) return "";
  const std::string above = container_->fullname();
  return above.empty() ? name() : above + "." + name();
}

std::string UIObject::containername() const {
  return container_ ? container_->fullname() : std::string();
}

// The search goes on after a hit, because a second match at any depth makes the name ambiguous and
// the answer null. This object's own name is not considered.
UIObject* UIObject::findStep(std::string_view name) const {
  UIObject* found = nullptr;
  int matches = 0;
  // Depth first over everything inside this object.
  std::vector<const UIObject*> stack{this};
  while (!stack.empty()) {
    const UIObject* o = stack.back();
    stack.pop_back();
    for (const auto& child : o->children_) {
      if (equalsIgnoreCase(child->name(), name)) {
        found = child.get();
        ++matches;
      }
      stack.push_back(child.get());
    }
  }
  return matches == 1 ? found : nullptr;
}

UIObject* UIObject::find(std::string_view name) const {
  const UIObject* at = this;
  UIObject* found = nullptr;
  while (true) {
    const std::size_t dot = name.find('.');
    // A step may skip levels: "Master.Name" finds Master anywhere below, then Name anywhere inside
    // Master, even within its record object. An ambiguous step fails the whole path, even if later
    // steps would have settled it.
    found = at->findStep(name.substr(0, dot));
    if (!found || dot == std::string_view::npos) return found;
    at = found;
    name = name.substr(dot + 1);
  }
}

UIObject* UIObject::dataObject() {
  for (UIObject* o = this; o; o = o->container_) {
    if (o->is(ObjectClass::kMultirecord) || o->is(ObjectClass::kTableFrame)) return o;
  }
  return nullptr;
}

std::string UIObject::tableName() const {
  // The nearest object with a table name wins, whatever its class.
  for (const UIObject* o = this; o; o = o->container_) {
    if (!o->spec_.table.empty()) return o->spec_.table;
  }
  return "";
}

// Without an editor these answer false, 0 or blank, which a caller cannot tell from a real answer
// of that kind.
bool UIObject::touched() { return form_->editor() && form_->editor()->touched(*this); }
bool UIObject::locked() { return form_->editor() && form_->editor()->locked(*this); }
bool UIObject::inserting() { return form_->editor() && form_->editor()->inserting(*this); }
bool UIObject::blankRecord() { return form_->editor() && form_->editor()->blankRecord(*this); }
bool UIObject::recordStatus(std::string_view status) {
  return form_->editor() && form_->editor()->recordStatus(*this, status);
}
bool UIObject::focus() { return form_->editor() && form_->editor()->hasFocus(*this); }
std::int64_t UIObject::nrecords() { return form_->editor() ? form_->editor()->nrecords(*this) : 0; }
Value UIObject::value() {
  return form_->editor() ? form_->editor()->fieldValue(*this) : Value::blank();
}
bool UIObject::setValue(Value value) {
  return form_->editor() && form_->editor()->setFieldValue(*this, std::move(value));
}
bool UIObject::resync(TCursor& cursor) {
  return form_->editor() && form_->editor()->resync(*this, cursor.recordId());
}

bool attach(TCursor& cursor, UIObject& object) {
  Form& form = object.form();
  // With no editor the error is logged on the form; otherwise the cursor reports the editor's
  // status.
  if (!form.editor()) {
    form.errorLog(kNotAttached, object.name() + " shows no table");
    return false;
  }
  return cursor.report(form.editor()->attach(cursor.cursor(), object));
}

bool UIObject::action(int id) { return form_->raiseAction(*this, id); }

void UIObject::postaction(int id) { form_->postAction(*this, id); }

}  // namespace host::form
