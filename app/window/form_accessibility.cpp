#include "app/window/form_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/window/form_widget.h"
#include "app/window/table_rows.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/ui_object.h"

namespace app::window {

namespace {

using host::form::ObjectClass;
using host::form::UIObject;

// One display object as the clerk meets it: a field of the invoice or a button (no row), or a
// field of the line item in a row of the table frame.
struct Item {
  UIObject* object = nullptr;
  std::optional<int> row;  // the line (0-based over the invoice's lines)
  QRect twips;             // from the page's corner
  QString caption;         // what the clerk reads beside it or on it
  friend bool operator<(const Item& a, const Item& b) {
    return std::pair(a.object, a.row.value_or(-1)) < std::pair(b.object, b.row.value_or(-1));
  }
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The caption a clerk reads beside a field or on a button: its label's text, without a
// trailing colon; the object's name without one.
QString caption(const std::string& text) {
  QString s = qs(text).trimmed();
  if (s.endsWith(':')) s.chop(1);
  return s.trimmed();
}

QString captionOf(const UIObject& object) {
  for (const auto& child : object.children()) {
    if (child->is(ObjectClass::kText) && !child->spec().text.empty())
      return caption(child->spec().text);
  }
  return qs(object.spec().field.empty() ? object.name() : object.spec().field);
}

class ItemWalk {
 public:
  explicit ItemWalk(host::form::Form& form) : editor_(form.editor()) {
    UIObject& page = form.page();
    walk(page, QPoint(-page.spec().x, -page.spec().y));
    // In the order the clerk works through them: the invoice's fields, its line items, the
    // buttons; each top to bottom, then left to right.
    const auto group = [](const Item& i) {
      return i.object->is(ObjectClass::kButton) ? 2 : i.row ? 1 : 0;
    };
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
      return std::tuple(group(a), a.twips.top(), a.twips.left()) <
             std::tuple(group(b), b.twips.top(), b.twips.left());
    });
  }
  std::vector<Item> items;

 private:
  void walk(UIObject& o, QPoint origin) {
    const QRect r(origin.x() + o.spec().x, origin.y() + o.spec().y, o.spec().w, o.spec().h);
    const QPoint inner = r.topLeft();
    switch (o.objectClass()) {
      case ObjectClass::kField:
      case ObjectClass::kButton:
        items.push_back({&o, std::nullopt, r, captionOf(o)});
        return;
      case ObjectClass::kTableFrame:
        tableFrame(o, inner);
        return;
      default:
        for (const auto& child : o.children()) walk(*child, inner);
        return;
    }
  }

  void tableFrame(UIObject& frame, QPoint inner) {
    UIObject* record = rowRecord(frame);
    if (!record) return;
    // A column is named by the heading above it.
    std::vector<std::pair<QRect, QString>> headings;
    for (const auto& child : frame.children()) {
      if (!child->is(ObjectClass::kHeader)) continue;
      const QPoint at = inner + QPoint(child->spec().x, child->spec().y);
      for (const auto& text : child->children()) {
        if (text->is(ObjectClass::kText))
          headings.emplace_back(QRect(at.x() + text->spec().x, at.y() + text->spec().y,
                                      text->spec().w, text->spec().h),
                                caption(text->spec().text));
      }
    }
    const TableRows rows = tableRows(editor_, frame);
    for (int slot = 0; slot < rows.shown; ++slot) {
      const std::optional<int> line = rows.lineAt(slot);
      if (!line) continue;
      const QPoint at =
          inner + QPoint(record->spec().x, record->spec().y + slot * record->spec().h);
      for (const auto& field : record->children()) {
        if (!field->is(ObjectClass::kField)) continue;
        const QRect box(at.x() + field->spec().x, at.y() + field->spec().y, field->spec().w,
                        field->spec().h);
        QString column = captionOf(*field);
        for (const auto& [heading, text] : headings) {
          const int middle = heading.center().x();
          if (middle >= box.left() && middle <= box.right()) column = text;
        }
        items.push_back(
            {field.get(), line, box, QStringLiteral("%1, line %2").arg(column).arg(*line + 1)});
      }
    }
  }

  host::form::Editor* editor_;
};

class FormAccessible;

// A display object of the form; it lives as long as the form's accessible object.
class ItemAccessible final : public QAccessibleInterface {
 public:
  ItemAccessible(FormAccessible& form, const Item& item)
      : form_(form), object_(*item.object), row_(item.row), name_(item.caption) {}

  bool isValid() const override;
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;

 private:
  FormAccessible& form_;
  UIObject& object_;
  std::optional<int> row_;
  QString name_;
};

class FormAccessible final : public QAccessibleWidget {
 public:
  explicit FormAccessible(FormWidget* widget)
      : QAccessibleWidget(widget, QAccessible::Client, QStringLiteral("Invoice")),
        widget_(widget) {}
  ~FormAccessible() override {
    for (const auto& [item, id] : ids_) QAccessible::deleteAccessibleInterface(id);
  }

  bool formAlive() const { return !widget_.isNull(); }
  FormWidget& formWidget() const { return *widget_; }
  host::form::Form& form() const { return widget_->form(); }

  std::vector<Item> items() const {
    if (!formAlive() || !form().editor()) return {};
    return ItemWalk(form()).items;
  }

  int childCount() const override { return static_cast<int>(items().size()); }
  QAccessibleInterface* child(int index) const override {
    const std::vector<Item> all = items();
    if (index < 0 || index >= static_cast<int>(all.size())) return nullptr;
    return interfaceFor(all[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const std::vector<Item> all = items();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (interfaceFor(all[i]) == child) return static_cast<int>(i);
    }
    return -1;
  }
  QAccessibleInterface* focusChild() const override {
    host::form::Editor* editor = formAlive() ? form().editor() : nullptr;
    if (!editor || !editor->focusField()) return nullptr;
    for (const Item& item : items()) {
      if (item.object == editor->focusField() && isCurrentRow(item)) return interfaceFor(item);
    }
    return nullptr;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (const Item& item : items()) {
      if (screenRect(item.twips).contains(x, y)) return interfaceFor(item);
    }
    return nullptr;
  }

  // Whether `item` is on the record the form stands on (always, outside the table frame).
  bool isCurrentRow(const Item& item) const {
    if (!item.row) return true;
    host::form::DataView* view = form().editor()->viewOf(*item.object);
    return view && view->currentRow() == *item.row;
  }

  QRect screenRect(const QRect& twips) const {
    const TwipScale scale = widget_->scale();
    const QRect local = scale.rect(twips.x(), twips.y(), twips.width(), twips.height());
    return QRect(widget_->mapToGlobal(local.topLeft()), local.size());
  }

  QRect rectOf(const UIObject& object, std::optional<int> row) const {
    for (const Item& item : items()) {
      if (item.object == &object && item.row == row) return screenRect(item.twips);
    }
    return {};
  }

  // Whether `focused` is another display object than the one last told.
  bool focusMoved(const QAccessibleInterface* focused) {
    if (focused == lastFocus_) return false;
    lastFocus_ = focused;
    return true;
  }

 private:
  // Qt keeps an accessible object by its id; one per display object and line, made when first
  // asked for.
  QAccessibleInterface* interfaceFor(const Item& item) const {
    const auto key = std::pair(item.object, item.row.value_or(-1));
    auto found = ids_.find(key);
    if (found == ids_.end()) {
      auto* made = new ItemAccessible(const_cast<FormAccessible&>(*this), item);
      found = ids_.emplace(key, QAccessible::registerAccessibleInterface(made)).first;
    }
    return QAccessible::accessibleInterface(found->second);
  }

  QPointer<FormWidget> widget_;
  mutable std::map<std::pair<UIObject*, int>, QAccessible::Id> ids_;
  const QAccessibleInterface* lastFocus_ = nullptr;
};

bool ItemAccessible::isValid() const { return form_.formAlive(); }

QWindow* ItemAccessible::window() const { return form_.window(); }

QAccessibleInterface* ItemAccessible::parent() const { return const_cast<FormAccessible*>(&form_); }

QString ItemAccessible::text(QAccessible::Text t) const {
  if (!form_.formAlive()) return {};
  switch (t) {
    case QAccessible::Name:
      return name_;
    case QAccessible::Value:
      if (object_.is(ObjectClass::kButton)) return {};
      return qs(form_.form().editor()->displayText(object_, row_));
    default:
      return {};
  }
}

QRect ItemAccessible::rect() const {
  return form_.formAlive() ? form_.rectOf(object_, row_) : QRect();
}

QAccessible::Role ItemAccessible::role() const {
  if (object_.is(ObjectClass::kButton)) return QAccessible::Button;
  return row_ ? QAccessible::Cell : QAccessible::EditableText;
}

QAccessible::State ItemAccessible::state() const {
  QAccessible::State s;
  if (!form_.formAlive()) {
    s.invalid = true;
    return s;
  }
  s.focusable = true;
  host::form::Editor* editor = form_.form().editor();
  const Item self{&object_, row_, {}, {}};
  s.focused = editor && editor->focusField() == &object_ && form_.isCurrentRow(self) &&
              form_.formWidget().hasFocus();
  // In browse mode typing changes nothing (F9 switches to edit mode).
  const bool field = object_.is(ObjectClass::kField);
  s.readOnly = field && (object_.spec().readOnly || !form_.form().isEdit());
  s.editable = field && !s.readOnly;
  return s;
}

}  // namespace

QAccessibleInterface* formAccessibleFactory(const QString&, QObject* object) {
  if (auto* widget = dynamic_cast<FormWidget*>(object)) return new FormAccessible(widget);
  return nullptr;
}

void installFormAccessibility() {
  // Qt keeps a list of factories: once in it is enough, however many forms are opened.
  QAccessible::removeFactory(formAccessibleFactory);
  QAccessible::installFactory(formAccessibleFactory);
}

void announceFocus(FormWidget& widget) {
  if (!QAccessible::isActive()) return;
  auto* form = dynamic_cast<FormAccessible*>(QAccessible::queryAccessibleInterface(&widget));
  QAccessibleInterface* focused = form ? form->focusChild() : nullptr;
  // Told once per move: the window brings the form up to date every second.
  if (!focused || !form->focusMoved(focused)) return;
  QAccessibleEvent event(&widget, QAccessible::Focus);
  event.setChild(form->indexOfChild(focused));
  QAccessible::updateAccessibility(&event);
}

}  // namespace app::window
