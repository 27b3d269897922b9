// Help > About names the program's version and the schema version of the store the form has
// open.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "app/window/invoice_window.h"
#include "tests/app/window/window_fixture.h"

namespace {

// Looks one level deep: it searches each menu of the bar but not the submenus inside them. The
// text must match whole, with its & mnemonic mark, and the result is null when no item has it.
QAction* menuAction(QMenuBar* bar, const QString& text) {
  for (QAction* menu : bar->actions()) {
    // An entry of the bar without a menu gives null here, which the inner loop would dereference.
    if (!menu->menu()) continue;
    for (QAction* item : menu->menu()->actions()) {
      if (item->text() == text) return item;
    }
  }
  return nullptr;
}

TEST(AboutTest, NamesTheProgramsVersionAndTheStoresSchemaVersion) {
  windowtest::DemoForm f;
  app::window::InvoiceWindow window(f.session(), f.dialogs());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QAction* about = menuAction(window.menuBar(), "&About invoiceform");
  ASSERT_NE(about, nullptr);
  // The answerer has to be in place before the trigger, since the box opens inside that call and
  // needs its OK for the test to go on.
  windowtest::ModalAnswerer answerer([](const windowtest::SeenDialog&) { return QString("OK"); });
  about->trigger();
  ASSERT_EQ(answerer.seen().size(), 1u);
  const windowtest::SeenDialog& seen = answerer.seen()[0];
  EXPECT_EQ(seen.title, "About invoiceform");
  EXPECT_TRUE(seen.text.contains(QString("invoiceform ") + PROJECT_VERSION))
      << seen.text.toStdString();
  // Both numbers are written out, so a change of the schema version must be made here too.
  EXPECT_TRUE(seen.text.contains("Store schema version: 2 (this program's: 2)"))
      << seen.text.toStdString();
  EXPECT_TRUE(seen.text.contains(QString::fromStdString(f.dataDir()))) << seen.text.toStdString();
}

}  // namespace
