// The form as assistive technology reads it through Qt's accessibility interfaces: each
// field, button and text with its name, role, value and state, following the form as it
// changes.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "app/window/invoice_window.h"
#include "host/form/editor.h"
#include "tests/app/window/window_fixture.h"

namespace {

// The first child of `form` with `name` and `role`.
QAccessibleInterface* childNamed(QAccessibleInterface* form, const QString& name,
                                 QAccessible::Role role = QAccessible::EditableText) {
  for (int i = 0; i < form->childCount(); ++i) {
    QAccessibleInterface* c = form->child(i);
    if (c && c->text(QAccessible::Name) == name && c->role() == role) return c;
  }
  return nullptr;
}

TEST(FormAccessible, FieldsButtonsAndTextsHaveNamesRolesValuesAndStates) {
  windowtest::DemoForm f;
  app::window::InvoiceWindow window(f.session(), f.dialogs());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  app::window::FormWidget& widget = window.formWidget();
  widget.setFocus();
  QAccessibleInterface* form = QAccessible::queryAccessibleInterface(&widget);
  ASSERT_NE(form, nullptr);

  struct Case {
    const char* name;
    QAccessible::Role role;
    const char* value;
    bool focused;
  };
  const Case cases[] = {
      {"InvoiceNum", QAccessible::EditableText, "000000000001", false},
      {"Name", QAccessible::EditableText, "Acme Hardware", true},
      {"Amount", QAccessible::EditableText, "$93.15", false},
      {"Date", QAccessible::EditableText, "13-12-2026", false},
      {"Line item Quantity", QAccessible::EditableText, "2.00", false},
      {"Line item Description", QAccessible::EditableText, "Claw hammer", false},
      {"Line item Amount", QAccessible::EditableText, "$31.90", false},
      {"Commit", QAccessible::Button, "", false},
      {"Rollback", QAccessible::Button, "", false},
      {"Delete", QAccessible::Button, "", false},
      {"Invoice", QAccessible::StaticText, "", false},
      {"Quantity", QAccessible::StaticText, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QAccessibleInterface* child = childNamed(form, c.name, c.role);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->role(), c.role);
    EXPECT_EQ(child->text(QAccessible::Value), c.value);
    EXPECT_EQ(child->state().focused, c.focused);
    EXPECT_EQ(child->parent(), form);
    EXPECT_EQ(form->child(form->indexOfChild(child)), child);
    EXPECT_FALSE(child->rect().isEmpty());
  }
  // In browse mode the fields are read only; the invoice number always is.
  EXPECT_TRUE(childNamed(form, "Name")->state().readOnly);
  QTest::keyClick(&widget, Qt::Key_F9);
  EXPECT_FALSE(childNamed(form, "Name")->state().readOnly);
  EXPECT_TRUE(childNamed(form, "InvoiceNum")->state().readOnly);

  // What is typed is read back, and the focus follows Tab.
  QTest::keyClicks(&widget, "Zed");
  EXPECT_EQ(childNamed(form, "Name")->text(QAccessible::Value), "Zed");
  QTest::keyClick(&widget, Qt::Key_Tab);
  EXPECT_EQ(form->focusChild(), childNamed(form, "Amount"));
  EXPECT_TRUE(childNamed(form, "Amount")->state().focused);
}

}  // namespace
