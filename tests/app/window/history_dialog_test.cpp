// Record > History... shows the history of the invoice shown in a read-only dialog, values as
// the form shows them; an invoice without entries says so.

#include "app/window/history_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>

#include "tests/app/window/window_fixture.h"

namespace {

// Runs the window's menu commands and key presses to check what the history dialog shows before
// and after a commit. The test opens the history of an invoice with no entries, commits a changed
// name, then opens the history again and reads its lines. The order matters, since the commit
// supplies the entry that the second dialog is checked for.
class HistoryDialogTest : public ::testing::Test, public windowtest::ShownWindow {
 protected:
  // The menu title must match exactly, "&" included, while the item needs just its beginning. A
  // miss records a failure without stopping the test.
  void trigger(const QString& menuText, const QString& itemText) {
    for (QAction* menu : window.menuBar()->actions()) {
      if (menu->text() != menuText) continue;
      for (QAction* a : menu->menu()->actions()) {
        if (a->text().startsWith(itemText)) return a->trigger();
      }
    }
    ADD_FAILURE() << "no menu item " << itemText.toStdString();
  }
  // The dialog the last Record > History... opened, and its text.
  app::window::HistoryDialog* shownHistory() {
    // Children are listed in the order they were added, so the last is the newest, even if a
    // closed dialog still exists.
    const auto dialogs = window.findChildren<app::window::HistoryDialog*>();
    return dialogs.isEmpty() ? nullptr : dialogs.back();
  }
};

TEST_F(HistoryDialogTest, ShowsTheEntriesOfTheInvoiceShownReadOnly) {
  trigger("Rec&ord", "&History...");
  app::window::HistoryDialog* none = shownHistory();
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->text(), "Invoice 000000000001 has no history yet.");
  none->close();

  QTest::keyClick(&widget, Qt::Key_F9);
  QTest::keyClicks(&widget, "Acme Ltd");
  {
    // The answerer must exist before the commit is triggered, because the modal question is
    // answered while that call is still running.
    windowtest::ModalAnswerer answerer(
        [](const windowtest::SeenDialog&) { return QString("Yes"); });
    trigger("&Invoice", "&Commit");
    ASSERT_EQ(answerer.seen().size(), 1u);
  }
  trigger("Rec&ord", "&History...");
  app::window::HistoryDialog* dialog = shownHistory();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), "History of invoice 000000000001");
  const auto* view = dialog->findChild<QPlainTextEdit*>("historyText");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isReadOnly());
  const QStringList lines = view->toPlainText().split('\n');
  // One heading and one change; a trailing newline would make a third, empty line.
  ASSERT_EQ(lines.size(), 2) << view->toPlainText().toStdString();
  EXPECT_TRUE(lines[0].startsWith("Entry 1, ") && lines[0].endsWith(": Commit by alice"))
      << lines[0].toStdString();
  EXPECT_EQ(lines[1].toStdString(), "    Invoice: Name Acme Hardware -> Acme Ltd");
}

}  // namespace
