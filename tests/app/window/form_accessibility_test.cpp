// A screen reader's view of the form: through Qt's accessibility interfaces each field, line
// item cell and button reads back with its name, role, value and state, and follows the
// clerk's moves.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "app/window/invoice_window.h"
#include "host/form/editor.h"
#include "tests/app/window/window_fixture.h"

namespace {

// Every lookup starts again from the widget and reads the interfaces as they are at that moment,
// so a test can press a key and ask for the same name again to see the change.
class FormAccessibilityTest : public ::testing::Test, protected windowtest::ShownWindow {
 protected:
  QAccessibleInterface* form() { return QAccessible::queryAccessibleInterface(&widget); }

  // The child named `name`; null when there is none.
  QAccessibleInterface* named(const QString& name) {
    QAccessibleInterface* f = form();
    for (int i = 0; f && i < f->childCount(); ++i) {
      QAccessibleInterface* c = f->child(i);
      if (c && c->text(QAccessible::Name) == name) return c;
    }
    return nullptr;
  }
};

TEST_F(FormAccessibilityTest, EachFieldCellAndButtonHasItsNameRoleAndValue) {
  ASSERT_NE(form(), nullptr);
  ASSERT_NE(named("Name"), nullptr);
  EXPECT_TRUE(named("Name")->state().readOnly) << "in browse mode typing changes nothing";
  // F9 enters edit mode, which the readOnly column below relies on: Name turns writable while
  // InvoiceNum stays read only.
  QTest::keyClick(&widget, Qt::Key_F9);
  EXPECT_EQ(form()->role(), QAccessible::Client);
  struct Case {
    QString name;
    QAccessible::Role role;
    QString value;
    bool readOnly;
  };
  for (const Case& c : {
           Case{"InvoiceNum", QAccessible::EditableText, "000000000001", true},
           Case{"Name", QAccessible::EditableText, "Acme Hardware", false},
           Case{"Amount", QAccessible::EditableText, "$93.15", false},
           Case{"Date", QAccessible::EditableText, "13-12-2026", false},
           Case{"Sequence, line 2", QAccessible::Cell, "2", false},
           Case{"Description, line 2", QAccessible::Cell, "Box of nails", false},
           Case{"Quantity, line 2", QAccessible::Cell, "10.00", false},
           Case{"Amount, line 3", QAccessible::Cell, "$18.75", false},
           Case{"Commit", QAccessible::Button, "", false},
           Case{"Rollback", QAccessible::Button, "", false},
           Case{"Delete", QAccessible::Button, "", false},
       }) {
    SCOPED_TRACE(c.name.toStdString());
    QAccessibleInterface* item = named(c.name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), c.role);
    EXPECT_EQ(item->text(QAccessible::Value), c.value);
    EXPECT_EQ(item->state().readOnly, c.readOnly);
    EXPECT_EQ(item->parent(), form());
    EXPECT_TRUE(item->rect().isValid());
    // The item's rectangle and childAt both use screen coordinates, so the centre must lead back
    // to the item. The comparison is of pointers: the form has to hand out the same interface for
    // a child each time.
    EXPECT_EQ(form()->childAt(item->rect().center().x(), item->rect().center().y()), item);
  }
  EXPECT_EQ(named("Description, line 4"), nullptr);  // the invoice has three line items
  // The clerk's order: the invoice's fields, then its line items, then the buttons.
  QStringList order;
  // A name's place in this list is its child index, which lets the last check compare indexOfChild
  // with it.
  for (int i = 0; i < form()->childCount(); ++i) order << form()->child(i)->text(QAccessible::Name);
  EXPECT_EQ(order.indexOf("InvoiceNum"), 0);
  EXPECT_LT(order.indexOf("Amount"), order.indexOf("Sequence, line 1"));
  EXPECT_LT(order.indexOf("Amount, line 3"), order.indexOf("Commit"));
  EXPECT_EQ(form()->indexOfChild(named("Quantity, line 2")), order.indexOf("Quantity, line 2"));
}

TEST_F(FormAccessibilityTest, TheFocusAndTheValuesFollowTheClerk) {
  ASSERT_NE(named("Name"), nullptr);
  // The focus is on Name from the start, before any key is pressed.
  EXPECT_EQ(form()->focusChild(), named("Name"));
  EXPECT_TRUE(named("Name")->state().focused);
  // Typing needs edit mode; in browse mode the keys would change nothing.
  QTest::keyClick(&widget, Qt::Key_F9);
  QTest::keyClick(&widget, Qt::Key_Tab);
  EXPECT_EQ(form()->focusChild(), named("Amount"));
  EXPECT_FALSE(named("Name")->state().focused);
  // Tab selected the whole "$93.15", so the typed digits replace it. The value reads "12", without
  // the currency format, because the focus is still in the field.
  QTest::keyClicks(&widget, "12");
  EXPECT_EQ(named("Amount")->text(QAccessible::Value), "12");
}

}  // namespace
