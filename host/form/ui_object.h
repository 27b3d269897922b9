#pragma once
// A display object of a running form: built from its design, placed in its container, found
// by name without regard to letter case, and the target of events.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/form/object_spec.h"
#include "host/value.h"

namespace host {
class TCursor;
}

namespace host::form {

class Form;
class Handler;

class UIObject {
 public:
  UIObject(Form& form, UIObject* container, const ObjectSpec& spec);
  ~UIObject();
  UIObject(const UIObject&) = delete;
  UIObject& operator=(const UIObject&) = delete;

  const std::string& name() const { return spec_.name; }
  ObjectClass objectClass() const { return spec_.cls; }
  // The class name: "Record", "Field", "TableFrame", ...
  std::string className() const { return form::className(spec_.cls); }
  const ObjectSpec& spec() const { return spec_; }
  Form& form() const { return *form_; }
  UIObject* container() const { return container_; }
  const std::vector<std::unique_ptr<UIObject>>& children() const { return children_; }
  bool is(ObjectClass cls) const { return spec_.cls == cls; }
  // True when this object is `other` or lies inside it.
  bool isWithin(const UIObject& other) const;

  // Names from the page down, joined by dots: "Page.Master.MasterRecord.Name".
  std::string fullname() const;
  // The container's fullname ("" for the form).
  std::string containername() const;

  // An object inside this one named `name` (case-insensitive), or, with dots
  // ("Master.Name"), a path of such steps. Null when none, or when the name is ambiguous
  // (two objects inside bear it, as Amount does inside the page).
  UIObject* find(std::string_view name) const;

  Handler* handler() const { return handler_; }
  void setHandler(Handler* handler) { handler_ = handler; }

  // The data object (multi-record object or table frame) this object belongs to: itself, or
  // the nearest container that is one. Null outside data objects.
  UIObject* dataObject();
  // The table behind the data object ("" outside data objects).
  std::string tableName() const;

  // Record properties, from the record this object shows (the current one of its data
  // object); false or blank outside data objects.
  bool touched();
  bool locked();
  bool inserting();
  bool blankRecord();
  // "New": not yet stored (a blank record too); "Modified": unposted changes; "Locked".
  bool recordStatus(std::string_view status);
  // The focus is on this object or inside it.
  bool focus();
  std::int64_t nrecords();

  // A field's value in the shown record; writing it begins a blank record.
  Value value();
  bool setValue(Value value);
  bool isBlank() { return value().isBlank(); }
  bool blank() { return setValue(Value::blank()); }
  // Shows the record that `cursor` stands on.
  bool resync(TCursor& cursor);

  // Raises action `id` on this object now; true when it ended without an error code.
  bool action(int id);
  // Queues action `id` on this object to run after the current event.
  void postaction(int id);

 private:
  UIObject* findStep(std::string_view name) const;

  Form* form_;
  UIObject* container_;
  ObjectSpec spec_;  // without children; they are objects of their own
  std::vector<std::unique_ptr<UIObject>> children_;
  Handler* handler_ = nullptr;
};

// A cursor on the table behind `object` that sees what the object sees (on a table frame, only
// the current master record's lines), on its current record. Pushes an error entry on failure.
bool attach(TCursor& cursor, UIObject& object);

}  // namespace host::form
