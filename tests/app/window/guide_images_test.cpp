// The user guide's pictures of the window, taken from the real window offscreen: a filter on
// the line items, line items pasted from a spreadsheet, and the commit's question with its
// details shown. Each picture is checked
// for what it must show; with INVOICEFORM_GUIDE_IMAGES set to a directory (make guide-images),
// they are written there too.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <cstdlib>
#include <optional>

#include "app/window/invoice_window.h"
#include "host/form/editor.h"
#include "tests/app/window/window_fixture.h"

namespace {

// Writes `image` as NAME.png into the guide's directory, when one is given.
void keep(const QImage& image, const char* name) {
  const char* dir = std::getenv("INVOICEFORM_GUIDE_IMAGES");
  if (!dir || !*dir) return;
  EXPECT_TRUE(image.save(QString(dir) + "/" + name + ".png", "PNG")) << name;
}

QAction* menuItem(QMainWindow& window, const QString& menu, const QString& item) {
  for (QAction* top : window.menuBar()->actions()) {
    if (top->text() != menu) continue;
    for (QAction* a : top->menu()->actions())
      if (a->text().startsWith(item)) return a;
  }
  return nullptr;
}

class GuideImagesTest : public ::testing::Test, protected windowtest::ShownWindow {};

TEST_F(GuideImagesTest, AFilterOnTheLineItems) {
  windowtest::ModalAnswerer answerer{[](const windowtest::SeenDialog&) { return "Box.."; }};
  f.editor().click(f.object("Detail.Description"), 1);
  QAction* filter = menuItem(window, "Rec&ord", "Fil&ter");
  ASSERT_NE(filter, nullptr);
  filter->trigger();
  ASSERT_EQ(window.filterText(), "Filtered");
  ASSERT_EQ(f.editor().detail()->rowCount(), 1);
  QTest::qWait(50);  // the status line's parts laid out again for their new texts
  keep(window.grab().toImage(), "filter-on");
}

TEST_F(GuideImagesTest, LineItemsPastedFromASpreadsheet) {
  QApplication::clipboard()->setText(
      "Quantity\tDescription\tAmount\r\n5\tPaint brush\t24.50\r\n2\tMasking tape\t7.80\r\n");
  QTest::keyClick(&widget, Qt::Key_F9);
  QTest::keyClick(&widget, Qt::Key_F4);
  QTest::keyClick(&widget, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(window.messageText(), "Pasted 2 line items");
  ASSERT_EQ(f.editor().displayText(f.object("Detail.Description"), 4), "Masking tape");
  QTest::qWait(50);  // the status line's parts laid out again for their new texts
  keep(window.grab().toImage(), "paste-lines");
}

TEST_F(GuideImagesTest, TheCommitQuestionWithItsDetails) {
  QTest::keyClick(&widget, Qt::Key_F9);
  QTest::keyClicks(&widget, "Acme Hardware Ltd");
  std::optional<QImage> question;
  QString details;
  // The question is modal: it is pictured, with its details shown, from a timer, then answered.
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    for (QAbstractButton* b : box->buttons()) {
      if (box->buttonRole(b) == QMessageBox::ActionRole) b->click();  // "Show Details..."
    }
    QApplication::processEvents();
    details = box->detailedText();
    question = box->grab().toImage();
    box->button(QMessageBox::No)->click();
  });
  timer.start(20);
  QTest::keyClick(&widget, Qt::Key_PageDown);
  timer.stop();
  ASSERT_TRUE(question.has_value());
  EXPECT_TRUE(details.contains("Acme Hardware -> Acme Hardware Ltd")) << details.toStdString();
  keep(*question, "commit-details");
}

}  // namespace
