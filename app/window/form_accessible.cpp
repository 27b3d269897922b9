/*
 * Presents a form to Qt's accessibility tools as one object with a flat list of children: fields,
 * buttons and free-standing texts. The factory builds the parent for a form widget, and the parent
 * collects the display objects once, in its constructor. A child's interface is made when first
 * asked for and then kept by id, at the same index as its object. Children refer back to the
 * parent and read names, values, places and states from the form on each call.
 */
#include "app/window/form_accessible.h"

#include "app/window/form_widget.h"
#include "app/window/twips.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/ui_object.h"

namespace app::window {

namespace {

using host::form::ObjectClass;
using host::form::UIObject;

bool shown(const UIObject& o) {
  return o.is(ObjectClass::kField) || o.is(ObjectClass::kButton) ||
         (o.is(ObjectClass::kText) &&
          !(o.container() &&
            (o.container()->is(ObjectClass::kField) || o.container()->is(ObjectClass::kButton))));
}

// Walks depth first, each object before its children, so out holds the form tree's order, which
// becomes the child index.
void collect(UIObject& o, std::vector<UIObject*>& out) {
  if (shown(o)) out.push_back(&o);
  // A field's and a button's texts are their name, not objects of their own.
  if (o.is(ObjectClass::kField) || o.is(ObjectClass::kButton)) return;
  for (const auto& child : o.children()) collect(*child, out);
}

bool inTableFrame(const UIObject& o) {
  for (const UIObject* c = o.container(); c; c = c->container()) {
    if (c->is(ObjectClass::kTableFrame)) return true;
  }
  return false;
}

// The text of an object's own label or caption, without the ": " a label ends with; a line
// item's field, under a heading of the same name, says it is the current line's.
QString labelOf(const UIObject& o) {
  if (o.is(ObjectClass::kField) && inTableFrame(o))
    return QStringLiteral("Line item %1").arg(QString::fromStdString(o.name()));
  for (const auto& child : o.children()) {
    if (child->is(ObjectClass::kText) && !child->spec().text.empty()) {
      // The first trim has to come before the colon test: "Date: " becomes "Date:", and only then
      // does the colon end the text.
      QString text = QString::fromStdString(child->spec().text).trimmed();
      if (text.endsWith(':')) text.chop(1);
      return text.trimmed();
    }
  }
  return QString::fromStdString(o.name());
}

// One child of the form, with no children of its own. It holds references only, so it must not
// outlive the parent, whose destructor deletes it by its id.
class ObjectAccessible final : public QAccessibleInterface {
 public:
  ObjectAccessible(const FormAccessible& parent, UIObject& object)
      : parent_(parent), object_(object) {}

  bool isValid() const override { return parent_.isValid(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return parent_.window(); }
  QAccessibleInterface* parent() const override { return const_cast<FormAccessible*>(&parent_); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    host::form::Editor* editor = parent_.form().editor();
    switch (t) {
      case QAccessible::Name:
        if (object_.is(ObjectClass::kText))
          return QString::fromStdString(object_.spec().text).trimmed();
        return labelOf(object_);
      case QAccessible::Value:
        if (object_.is(ObjectClass::kField) && editor && editor->viewOf(object_))
          return QString::fromStdString(editor->displayText(object_));
        return {};
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    FormWidget* w = parent_.formWidget();
    if (!w) return {};
    // Qt expects screen coordinates here: the page position is scaled to the widget's own, then
    // mapped to the screen. The empty rectangle returned without a widget contains no point, so
    // childAt() passes over it.
    const QPoint at = pageOrigin(object_);
    const QRect local = w->scale().rect(at.x(), at.y(), object_.spec().w, object_.spec().h);
    return QRect(w->mapToGlobal(local.topLeft()), local.size());
  }

  QAccessible::Role role() const override {
    switch (object_.objectClass()) {
      case ObjectClass::kField:
        return QAccessible::EditableText;
      case ObjectClass::kButton:
        return QAccessible::Button;
      default:
        return QAccessible::StaticText;
    }
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    host::form::Editor* editor = parent_.form().editor();
    if (object_.is(ObjectClass::kField)) {
      s.focusable = true;
      s.editable = true;
      // A field stays editable in kind; readOnly tells that it takes no typing now, by its spec or
      // because the form is not in edit mode.
      s.readOnly = object_.spec().readOnly || !parent_.form().isEdit();
      s.focused = editor && editor->focusField() == &object_;
    }
    if (!object_.is(ObjectClass::kField) && !object_.is(ObjectClass::kButton)) s.readOnly = true;
    return s;
  }

 private:
  const FormAccessible& parent_;
  UIObject& object_;
};

QAccessibleInterface* formAccessibleFactory(const QString&, QObject* object) {
  auto* widget = dynamic_cast<FormWidget*>(object);
  return widget ? new FormAccessible(widget, widget->form()) : nullptr;
}

}  // namespace

FormAccessible::FormAccessible(FormWidget* widget, host::form::Form& form)
    : QAccessibleWidget(widget, QAccessible::Client, QStringLiteral("Invoice form")), form_(form) {
  collect(form.page(), objects_);
  // Zero marks a child with no interface yet. ids_ must keep the length and order of objects_,
  // since one index serves both.
  ids_.assign(objects_.size(), 0);
}

FormAccessible::~FormAccessible() {
  // Qt owns a registered interface, so it is deleted through its id; children never asked for have
  // none.
  for (QAccessible::Id id : ids_) {
    if (id) QAccessible::deleteAccessibleInterface(id);
  }
}

FormWidget* FormAccessible::formWidget() const { return dynamic_cast<FormWidget*>(object()); }

int FormAccessible::childCount() const { return static_cast<int>(objects_.size()); }

QAccessibleInterface* FormAccessible::child(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  // Held by reference so that a new id lands in ids_ and later calls return the same interface;
  // indexOfChild() compares pointers and depends on that.
  QAccessible::Id& id = ids_[static_cast<std::size_t>(index)];
  if (!id) {
    id = QAccessible::registerAccessibleInterface(
        new ObjectAccessible(*this, *objects_[static_cast<std::size_t>(index)]));
  }
  return QAccessible::accessibleInterface(id);
}

int FormAccessible::indexOfChild(const QAccessibleInterface* child) const {
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    if (ids_[i] && QAccessible::accessibleInterface(ids_[i]) == child) return static_cast<int>(i);
  }
  return -1;
}

QAccessibleInterface* FormAccessible::focusChild() const {
  // Null without an editor or a focused field; no collected object equals null, so the loop then
  // finds nothing.
  host::form::UIObject* focused = form_.editor() ? form_.editor()->focusField() : nullptr;
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    if (objects_[i] == focused) return child(static_cast<int>(i));
  }
  return nullptr;
}

QAccessibleInterface* FormAccessible::childAt(int x, int y) const {
  // Goes backwards so that where objects overlap, the one later in the tree is found first.
  for (int i = childCount() - 1; i >= 0; --i) {
    QAccessibleInterface* c = child(i);
    if (c && c->rect().contains(x, y)) return c;
  }
  return nullptr;
}

void installFormAccessibility() {
  // Qt keeps one list of factories for the application; adding the same one twice is harmless
  // but wasteful, so it is added once.
  static const bool installed = [] {
    QAccessible::installFactory(formAccessibleFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace app::window
