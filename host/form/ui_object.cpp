#include "host/form/ui_object.h"

#include "host/form/form.h"
#include "host/schema.h"

namespace host::form {

UIObject::UIObject(Form& form, UIObject* container, const ObjectSpec& spec) : form_(&form), container_(container) {
  spec_ = spec;
  spec_.children.clear();
  for (const ObjectSpec& child : spec.children) children_.push_back(std::make_unique<UIObject>(form, this, child));
}

UIObject::~UIObject() = default;

bool UIObject::isWithin(const UIObject& other) const {
  for (const UIObject* o = this; o; o = o->container_) {
    if (o == &other) return true;
  }
  return false;
}

std::string UIObject::fullname() const {
  if (!container_) return "";
  const std::string above = container_->fullname();
  return above.empty() ? name() : above + "." + name();
}

std::string UIObject::containername() const { return container_ ? container_->fullname() : std::string(); }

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
  for (const UIObject* o = this; o; o = o->container_) {
    if (!o->spec_.table.empty()) return o->spec_.table;
  }
  return "";
}

bool UIObject::action(int id) { return form_->raiseAction(*this, id); }

void UIObject::postaction(int id) { form_->postAction(*this, id); }

}  // namespace host::form
