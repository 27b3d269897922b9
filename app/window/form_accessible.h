#pragma once
// The form widget as assistive technology sees it: one accessible child for each display
// object a clerk reads or uses (each field, button and text of the form, in the design's
// order), with its name, role, value and state read from the form as it is now.

#include <QAccessibleWidget>
#include <vector>

namespace host::form {
class Form;
class UIObject;
}  // namespace host::form

namespace app::window {

class FormWidget;

class FormAccessible final : public QAccessibleWidget {
 public:
  // `form` must outlive the widget, which owns this interface through Qt's registry.
  FormAccessible(FormWidget* widget, host::form::Form& form);
  ~FormAccessible() override;

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* focusChild() const override;
  QAccessibleInterface* childAt(int x, int y) const override;

  host::form::Form& form() const { return form_; }
  FormWidget* formWidget() const;

 private:
  host::form::Form& form_;
  std::vector<host::form::UIObject*> objects_;  // the children's objects, in order
  mutable std::vector<QAccessible::Id> ids_;    // registered on first use; 0 until then
};

// Makes Qt build a FormAccessible for each form widget. Safe to call more than once.
void installFormAccessibility();

}  // namespace app::window
