// The real window driven with Qt's key and mouse events: the edits reach the tables exactly as
// the same keys and clicks do through the headless driver, and clicks land on the objects
// drawn under them.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

#include "app/window/invoice_window.h"
#include "host/form/editor.h"
#include "host/form/handler.h"
#include "host/form/host_constants.h"
#include "host/form/ui_object.h"
#include "host/session.h"
#include "host/tcursor.h"
#include "tests/app/window/window_fixture.h"
#include "tests/support/invoice_form.h"

namespace {

using app::window::InvoiceWindow;
using windowtest::DemoForm;
using windowtest::ModalAnswerer;
using windowtest::SeenDialog;

// The centre of a design rectangle in twips from the page's corner, as a pixel of the widget.
QPoint pixelAt(const app::window::FormWidget& w, int x, int y) {
  return {w.scale().px(x), w.scale().px(y)};
}

// The master record as another clerk's session reads it from the store.
struct Stored {
  std::string name;
  double amount = 0;
};
Stored storedInvoice(const std::string& dataDir, const std::string& number) {
  const host::StatusOr<std::unique_ptr<host::Session>> other =
      host::Session::openEmbedded(dataDir, "", "bob");
  EXPECT_TRUE(other.isOk());
  host::TCursor master(**other);
  EXPECT_TRUE(master.open("MASTER.DB"));
  EXPECT_TRUE(master.qLocate(host::Value::text(number)));
  Stored s{master.fieldValue("Name").asText(), master.fieldValue("Amount").numeric()};
  EXPECT_TRUE(master.close());
  return s;
}

// Counts the pushButton events its button receives.
struct PressCounter final : host::form::Handler {
  void pushButton(host::form::Event&) override { ++count; }
  int count = 0;
};

class FormWidgetTest : public ::testing::Test, protected windowtest::ShownWindow {
 protected:
  // Makes the window the active one again, as closing a modal box or a menu does on a desktop;
  // the window's shortcuts work only in the active window.
  void activate() {
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // Yes to every question, OK to every message, `typed` to an input dialog.
  QString typed;
  ModalAnswerer answerer{[this](const SeenDialog& d) {
    if (d.className == "QInputDialog") return typed;
    return d.buttons.testFlag(QMessageBox::Yes) ? QString("Yes") : QString("OK");
  }};
};

TEST_F(FormWidgetTest, KeysAndClicksEditAnInvoiceAndThePostReachesTheTable) {
  EXPECT_EQ(window.modeText(), "Browse");
  EXPECT_EQ(window.recordText(), "Record 1 of 4");
  EXPECT_EQ(f.editor().focusField(), &f.object("Master.Name"));

  QTest::keyClick(&widget, Qt::Key_F9);
  EXPECT_TRUE(f.form().isEdit());
  EXPECT_EQ(window.modeText(), "Edit");
  EXPECT_EQ(window.messageText(), "Edit mode");

  // Tab selects the whole text of the field it arrives in; typing replaces it.
  QTest::keyClick(&widget, Qt::Key_Tab);
  EXPECT_EQ(f.editor().focusField(), &f.object("Master.Amount"));
  EXPECT_TRUE(f.editor().editSelectsAll());
  QTest::keyClicks(&widget, "1234.5");
  EXPECT_EQ(f.shown("Master.Amount"), "1234.5");
  QTest::keyClick(&widget, Qt::Key_Tab);
  EXPECT_EQ(f.editor().focusField(), &f.object("Master.Date"));
  EXPECT_EQ(f.shown("Master.Amount"), "$1,234.50");

  // A click in the Name's edit region (1545, 588 twips, 3150 x 300) puts the caret at the end.
  QTest::mouseClick(&widget, Qt::LeftButton, {}, pixelAt(widget, 4000, 738));
  EXPECT_EQ(f.editor().focusField(), &f.object("Master.Name"));
  EXPECT_FALSE(f.editor().editSelectsAll());
  EXPECT_EQ(f.editor().editCaret(), f.shown("Master.Name").size());
  QTest::keyClicks(&widget, " Ltd");
  QTest::keyClick(&widget, Qt::Key_Backspace);
  EXPECT_EQ(f.shown("Master.Name"), "Acme Hardware Lt");

  // Shift+Tab goes back through Qt as Backtab; it must stay the form's key.
  QTest::keyClick(&widget, Qt::Key_Tab);
  QTest::keyClick(&widget, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(f.editor().focusField(), &f.object("Master.Name"));
  EXPECT_TRUE(widget.hasFocus());

  // Moving to the next invoice posts this one.
  QTest::keyClick(&widget, Qt::Key_PageDown);
  EXPECT_EQ(window.recordText(), "Record 2 of 4");
  EXPECT_EQ(f.shown("Master.Name"), "Bakker & Sons");
  const Stored stored = storedInvoice(f.dataDir(), "000000000001");
  EXPECT_EQ(stored.name, "Acme Hardware Lt");
  EXPECT_DOUBLE_EQ(stored.amount, 1234.5);
}

TEST_F(FormWidgetTest, KeysPastTheFieldsSizeAreRefusedAsTheyAreTyped) {
  QTest::keyClick(&widget, Qt::Key_F9);
  QTest::keyClicks(&widget, QString(50, 'x'));
  EXPECT_EQ(f.shown("Master.Name"), std::string(40, 'x'));
  EXPECT_EQ(window.messageText(), "Field Name: 41 characters do not fit in 40");
  QTest::keyClick(&widget, Qt::Key_Tab);
  EXPECT_EQ(f.editor().focusField(), &f.object("Master.Amount"));
}

TEST_F(FormWidgetTest, ButtonsLeaveTheFocusAndClicksOnLinesPickTheLine) {
  // Detail row slot 2 (0-based 1): 270 + 1081.., 1440 + 391 + 255 + 100 twips.
  QTest::mouseClick(&widget, Qt::LeftButton, {}, pixelAt(widget, 270 + 1500, 1440 + 391 + 355));
  EXPECT_EQ(f.editor().focusField(), &f.object("Detail.Quantity"));
  EXPECT_EQ(f.editor().detail()->currentRow(), 1);
  EXPECT_EQ(f.shown("Detail.Description"), "Box of nails");

  // The Commit button (page 5490 + 195, 45 + 150, 1440 x 360) is pressed on release over
  // it; the focus stays.
  auto& presses = static_cast<PressCounter&>(
      f.form().attach(f.object("CommitButton"), std::make_unique<PressCounter>()));
  const QPoint commitButton = pixelAt(widget, 5490 + 195 + 720, 45 + 150 + 180);
  QTest::mousePress(&widget, Qt::LeftButton, {}, commitButton);
  EXPECT_EQ(presses.count, 0);
  QTest::mouseRelease(&widget, Qt::LeftButton, {}, commitButton);
  EXPECT_EQ(presses.count, 1);
  // Released elsewhere, the press is taken back.
  QTest::mousePress(&widget, Qt::LeftButton, {}, commitButton);
  QTest::mouseRelease(&widget, Qt::LeftButton, {}, pixelAt(widget, 5490 + 100, 45 + 100));
  EXPECT_EQ(presses.count, 1);
  EXPECT_EQ(f.editor().focusField(), &f.object("Detail.Quantity"));
  EXPECT_TRUE(widget.hasFocus());

  // A click below the last line shown hits nothing and moves nothing.
  QTest::mouseClick(&widget, Qt::LeftButton, {}, pixelAt(widget, 270 + 3000, 1440 + 391 + 2400));
  EXPECT_EQ(f.editor().detail()->currentRow(), 1);
  EXPECT_EQ(f.editor().focusField(), &f.object("Detail.Quantity"));
}

TEST_F(FormWidgetTest, AClickJustBelowTheLastLineInEditModeBeginsANewOne) {
  QTest::keyClick(&widget, Qt::Key_F9);
  // Slot 4 (0-based 3), under the demo invoice's three lines: 1440 + 391 + 3 * 255 + 100.
  QTest::mouseClick(&widget, Qt::LeftButton, {}, pixelAt(widget, 270 + 1500, 1440 + 391 + 865));
  EXPECT_EQ(f.editor().focusField(), &f.object("Detail.Quantity"));
  EXPECT_EQ(f.editor().detail()->currentRow(), 3);
  QTest::keyClicks(&widget, "7");
  EXPECT_EQ(f.shown("Detail.Quantity"), "7");
  // The slot below it is no line to pick.
  QTest::mouseClick(&widget, Qt::LeftButton, {}, pixelAt(widget, 270 + 1500, 1440 + 391 + 1120));
  EXPECT_EQ(f.editor().detail()->currentRow(), 3);
}

TEST_F(FormWidgetTest, MenuCommandsGoThroughTheEditor) {
  QMenu* record = nullptr;
  for (QAction* a : window.menuBar()->actions()) {
    if (a->text() == "Rec&ord") record = a->menu();
  }
  ASSERT_NE(record, nullptr);
  auto trigger = [&](const QString& text) {
    for (QAction* a : record->actions()) {
      if (a->text().startsWith(text)) return a->trigger();
    }
    ADD_FAILURE() << "no menu item " << text.toStdString();
  };
  trigger("&Last");
  EXPECT_EQ(f.shown("Master.Name"), "Harbour Cafe");
  EXPECT_EQ(window.recordText(), "Record 4 of 4");
  trigger("&First");
  EXPECT_EQ(f.shown("Master.Name"), "Acme Hardware");
  // In browse mode the host refuses an insertion and says why on the status line.
  trigger("&Insert");
  EXPECT_EQ(window.messageText(), "Browse mode: press F9 to edit");
  EXPECT_EQ(f.editor().nrecords(f.object("Master")), 4);
}

TEST_F(FormWidgetTest, SearchAsksForTheValueInAnInputDialog) {
  typed = "North";
  for (QAction* menu : window.menuBar()->actions()) {
    for (QAction* a : menu->menu()->actions()) {
      if (a->text().startsWith("&Search")) a->trigger();
    }
  }
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].className, "QInputDialog");
  EXPECT_EQ(answerer.seen()[0].title, "Search");
  EXPECT_EQ(f.shown("Master.Name"), "Northwind Traders");
}

TEST_F(FormWidgetTest, ZoomScalesTheFormAndClicksFollowIt) {
  const QSize actual = widget.size();
  QTest::keyClick(&widget, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(widget.zoom(), 1.25);
  QTest::keyClick(&widget, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_NEAR(widget.width(), actual.width() * 1.5625, 2);
  // A zoom key is the window's own: it reaches the form as no key press.
  EXPECT_EQ(f.editor().focusField(), &f.object("Master.Name"));
  EXPECT_EQ(f.shown("Master.Name"), "Acme Hardware");

  // The Date's edit region (3645, 900 twips) is where it is drawn at this size.
  QTest::mouseClick(&widget, Qt::LeftButton, {}, pixelAt(widget, 3645 + 500, 900 + 150));
  EXPECT_EQ(f.editor().focusField(), &f.object("Master.Date"));

  QTest::keyClick(&widget, Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(widget.zoom(), 1.0);
  EXPECT_EQ(widget.size(), actual);
  QTest::keyClick(&widget, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(widget.zoom(), 0.8);
}

TEST_F(FormWidgetTest, InvoiceButtonsAnswerAltAndTheirCaptionsFirstLetter) {
  QTest::keyClick(&widget, Qt::Key_F9);
  QTest::keyClicks(&widget, "Zed");
  struct Case {
    Qt::Key key;
    const char* asked;
    QMessageBox::StandardButton byDefault;  // what Enter answers
  };
  // Yes is given to each; a rollback of nothing modified and a commit of it ask nothing.
  for (const Case& c : {Case{Qt::Key_R, "Rollback these invoice changes?", QMessageBox::No},
                        Case{Qt::Key_D, "Delete this entire invoice?", QMessageBox::No}}) {
    SCOPED_TRACE(c.asked);
    const std::size_t before = answerer.seen().size();
    activate();
    QTest::keyClick(&widget, c.key, Qt::AltModifier);
    ASSERT_EQ(answerer.seen().size(), before + 1);
    EXPECT_EQ(answerer.seen().back().text, c.asked);
    EXPECT_EQ(answerer.seen().back().defaultButton, c.byDefault);
  }
  EXPECT_EQ(f.editor().nrecords(f.object("Master")), 3);
  EXPECT_EQ(f.shown("Master.Name"), "Bakker & Sons");

  // The same three in the Invoice menu, with their keys shown.
  QStringList invoiceMenu;
  for (QAction* top : window.menuBar()->actions()) {
    if (top->text() != "&Invoice") continue;
    for (QAction* a : top->menu()->actions())
      invoiceMenu << a->text() + " " + a->shortcut().toString(QKeySequence::PortableText);
  }
  EXPECT_EQ(invoiceMenu, QStringList({"&Commit Alt+C", "&Rollback Alt+R", "&Delete Alt+D"}));
  QTest::keyClick(&widget, Qt::Key_Tab);
  QTest::keyClicks(&widget, "7");
  activate();
  QTest::keyClick(&widget, Qt::Key_C, Qt::AltModifier);
  EXPECT_EQ(answerer.seen().back().text, "Commit these invoice changes?");
  EXPECT_EQ(answerer.seen().back().defaultButton, QMessageBox::Yes);
  // A commit stores the invoice under the number it is given then.
  EXPECT_EQ(storedInvoice(f.dataDir(), f.shown("Master.InvoiceNumber")).amount, 7);
}

TEST_F(FormWidgetTest, KeysReachTheFormAfterAMenuIsClosedWithEscape) {
  QTest::keyClick(&widget, Qt::Key_F9);
  activate();
  QTest::keyClick(&window, Qt::Key_V, Qt::AltModifier);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  QTest::keyClick(popup, Qt::Key_Escape);
  QTest::qWait(20);
  ASSERT_NE(window.focusWidget(), nullptr);
  QTest::keyClicks(window.focusWidget(), "42");
  EXPECT_EQ(f.shown("Master.Name"), "42");
}

// Each step is a menu command (or a filter set with the text given, or removed); the status
// line's parts after it.
TEST_F(FormWidgetTest, StatusLineShowsThePlaceTheFilterAndOnlyMessagesStillTrue) {
  struct Step {
    const char* command;  // a Record menu item
    const char* typed;    // into its dialog
    const char* record;
    const char* filtered;
    const char* message;
  };
  const Step steps[] = {
      {"&First", "", "Record 1 of 4", "", "At the first record"},
      {"&Last", "", "Record 4 of 4", "", ""},
      {"&Next", "", "Record 4 of 4", "", "At the last record"},
      {"&First", "", "Record 1 of 4", "", ""},
      // Of the four, Bakker & Sons and Northwind Traders have an "n" in their names.
      {"Fil&ter...", "..n..", "Record 1 of 2", "Filtered", ""},
      {"&Last", "", "Record 2 of 2", "Filtered", ""},
      {"&Search...", "Nobody", "Record 2 of 2", "Filtered", "No invoice matches \"Nobody\""},
      {"&Search...", "Bakker", "Record 1 of 2", "Filtered", ""},
      // The invoice shown stays.
      {"Re&move filter", "", "Record 2 of 4", "", ""},
  };
  QMenu* record = nullptr;
  for (QAction* a : window.menuBar()->actions()) {
    if (a->text() == "Rec&ord") record = a->menu();
  }
  ASSERT_NE(record, nullptr);
  QAction* filterItem = nullptr;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.command) + " " + step.typed);
    typed = step.typed;
    for (QAction* a : record->actions()) {
      if (a->text().startsWith(step.command)) {
        if (a->text().startsWith("Fil&ter")) filterItem = a;
        a->trigger();
        break;
      }
    }
    EXPECT_EQ(window.recordText(), step.record);
    EXPECT_EQ(window.filterText(), step.filtered);
    if (filterItem) {
      EXPECT_EQ(filterItem->isChecked(), *step.filtered != '\0');
    }
    EXPECT_EQ(window.messageText(), step.message);
  }
}

TEST_F(FormWidgetTest, HolderOfTheInvoiceShownStaysTrueAsLocksComeAndGo) {
  testsupport::TempDir bobsDir;
  clerk::Clerk bob(f.dataDir(), bobsDir.sub("private"), "bob", clerk::ClerkSetup::withLogic());
  EXPECT_EQ(window.holderText(), "");
  // Bob starts changing the invoice alice is looking at; alice's window sees it on its next
  // update, which comes without a key being pressed.
  bob.key(host::form::VK_F9);
  bob.type("Q");
  widget.refreshFromStore();
  EXPECT_EQ(window.holderText(), "Held by bob");
  EXPECT_FALSE(window.messageText().contains("Held by"));
  // Alice's keys do not change who holds it.
  QTest::keyClick(&widget, Qt::Key_Tab);
  EXPECT_EQ(window.holderText(), "Held by bob");
  // Bob's rollback releases it.
  bob.dialogs().answers().push_back("Yes");
  bob.click("RollBackButton");
  ASSERT_EQ(bob.shown("Master.Name"), "Acme Hardware");
  widget.refreshFromStore();
  EXPECT_EQ(window.holderText(), "");
  // Alice's own lock, and the next invoice, held by no one.
  QTest::keyClick(&widget, Qt::Key_F9);
  QTest::keyClicks(&widget, "9");
  EXPECT_EQ(window.holderText(), "Held by you");
  QTest::keyClick(&widget, Qt::Key_Escape);
  QTest::keyClick(&widget, Qt::Key_PageDown);
  EXPECT_EQ(window.recordText(), "Record 2 of 4");
  EXPECT_EQ(window.holderText(), "");
  // Bob starts on the invoice alice has moved to.
  bob.key(host::form::VK_NEXT);
  bob.type("R");
  widget.refreshFromStore();
  EXPECT_EQ(window.holderText(), "Held by bob");
}

// Refused the invoice bob holds, alice is offered a notice in the message part (not the bare
// "Held by" notice, which has a part of its own), and told there, with no key pressed, when bob
// lets it go.
TEST_F(FormWidgetTest, ARefusedClerkIsToldInTheMessagePartWhenTheInvoiceIsFree) {
  testsupport::TempDir bobsDir;
  clerk::Clerk bob(f.dataDir(), bobsDir.sub("private"), "bob", clerk::ClerkSetup::withLogic());
  bob.key(host::form::VK_F9);
  bob.type("Q");
  QTest::keyClick(&widget, Qt::Key_F9);
  QTest::keyClicks(&widget, "9");
  EXPECT_EQ(window.messageText(), "Held by bob: you will be told when it is free");
  widget.refreshFromStore();
  EXPECT_EQ(window.messageText(), "Held by bob: you will be told when it is free");
  EXPECT_EQ(window.holderText(), "Held by bob");
  QApplication::processEvents();  // the status line laid out again
  EXPECT_TRUE(window.messageShownWhole()) << "the offer is cut off in a window of its size";
  bob.dialogs().answers().push_back("Yes");
  bob.click("CommitButton");
  widget.refreshFromStore();
  EXPECT_EQ(window.messageText(), "Invoice 1 is free now");
  EXPECT_EQ(window.holderText(), "");
}

TEST_F(FormWidgetTest, ButtonsLightUnderTheMouseAndDarkenWhilePressed) {
  // A point of the Commit button's face clear of its caption.
  const QPoint face = pixelAt(widget, 5490 + 195 + 120, 45 + 150 + 180);
  auto faceColour = [&] { return widget.grab().toImage().pixelColor(face); };
  const QColor plain = faceColour();
  QTest::mouseMove(&widget, face);
  const QColor hovered = faceColour();
  QTest::mousePress(&widget, Qt::LeftButton, {}, face);
  const QColor pressed = faceColour();
  QTest::mouseRelease(&widget, Qt::LeftButton, {}, pixelAt(widget, 100, 100));
  QTest::mouseMove(&widget, pixelAt(widget, 100, 100));
  EXPECT_GT(hovered.lightness(), plain.lightness());
  EXPECT_LT(pressed.lightness(), plain.lightness());
  EXPECT_EQ(faceColour(), plain);
}

TEST_F(FormWidgetTest, WheelAndScrollBarMoveThroughTheLinesAsTheKeysDo) {
  windowtest::addLines(f.dataDir(), "000000000001", 9, 10);
  widget.refreshFromStore();
  ASSERT_EQ(f.editor().detail()->rowCount(), 12);
  const QPoint overLines = pixelAt(widget, 270 + 3000, 1440 + 391 + 600);
  auto wheel = [&](int notches) {
    QWheelEvent event(overLines, widget.mapToGlobal(overLines), {}, {0, 120 * notches},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
  };
  // From the master, the first notch goes into the lines, as F4 does, and on down one.
  wheel(-1);
  EXPECT_EQ(f.editor().focusField()->container()->container(), &f.object("Detail"));
  EXPECT_EQ(f.editor().detail()->currentRow(), 1);
  wheel(-2);
  EXPECT_EQ(f.editor().detail()->currentRow(), 3);
  wheel(1);
  EXPECT_EQ(f.editor().detail()->currentRow(), 2);

  // The scroll bar, right of the last column (7395 twips into the frame): below the thumb
  // one line down, above it one line up.
  const int barX = 270 + 7395 + 120;
  for (int n = 0; n < 10; ++n)
    QTest::mouseClick(&widget, Qt::LeftButton, {}, pixelAt(widget, barX, 1440 + 3300));
  EXPECT_EQ(f.editor().detail()->currentRow(), 11) << "the last line";
  EXPECT_GT(f.editor().detail()->topRow(), 0);
  QTest::mouseClick(&widget, Qt::LeftButton, {}, pixelAt(widget, barX, 1440 + 450));
  EXPECT_EQ(f.editor().detail()->currentRow(), 10);
}

TEST_F(FormWidgetTest, FieldsCopyCutAndPasteThroughTheClipboard) {
  QApplication::clipboard()->setText("Zed");
  // In browse mode a paste is a typed key: refused with the hint, nothing typed.
  QTest::keyClick(&widget, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(f.shown("Master.Name"), "Acme Hardware");
  EXPECT_EQ(window.messageText(), host::form::kBrowseHint);

  QTest::keyClick(&widget, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "Acme Hardware");
  QTest::keyClick(&widget, Qt::Key_F9);
  QTest::keyClick(&widget, Qt::Key_End);
  QTest::keyClick(&widget, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(&widget, Qt::Key_V, Qt::ControlModifier);
  // The third paste stops at the field's 40 characters.
  QTest::keyClick(&widget, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(f.shown("Master.Name"), "Acme HardwareAcme HardwareAcme HardwareA");
  EXPECT_EQ(window.messageText(), "Field Name: 41 characters do not fit in 40");
  EXPECT_TRUE(f.object("Master.Name").locked()) << "the paste touched the invoice";

  QTest::keyClick(&widget, Qt::Key_Tab);
  QTest::keyClick(&widget, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "$93.15");
  EXPECT_EQ(f.shown("Master.Amount"), "");
}

// A spreadsheet's rows on the clipboard, pasted in the table frame, are line items of the
// invoice, said on the status line.
TEST_F(FormWidgetTest, RowsOnTheClipboardPasteAsLineItemsInTheTableFrame) {
  QApplication::clipboard()->setText("2\tPine board\t12.50\r\n1\tWood glue\t3\r\n");
  QTest::keyClick(&widget, Qt::Key_F9);
  QTest::keyClick(&widget, Qt::Key_F4);
  QTest::keyClick(&widget, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(window.messageText(), "Pasted 2 line items");
  host::form::UIObject& description = f.object("Detail.Description");
  EXPECT_EQ(f.editor().displayText(description, 3), "Pine board");
  EXPECT_EQ(f.editor().displayText(description, 4), "Wood glue");
  EXPECT_EQ(f.editor().displayText(f.object("Detail.Amount"), 3), "$12.50");
  EXPECT_EQ(f.editor().nrecords(description), 5);
}

TEST_F(FormWidgetTest, ZoomKeepsTheWindowOnTheScreenAndTheStatusLineWhole) {
  const QRect screen = window.screen()->availableGeometry();
  for (int n = 0; n < 8; ++n) QTest::keyClick(&widget, Qt::Key_Plus, Qt::ControlModifier);
  ASSERT_DOUBLE_EQ(widget.zoom(), 4.0);
  EXPECT_TRUE(screen.contains(window.frameGeometry()))
      << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on "
      << screen.width() << "x" << screen.height();
  // The page scrolls to its far corner, where the buttons are.
  auto* page = qobject_cast<QScrollArea*>(window.centralWidget());
  ASSERT_NE(page, nullptr);
  EXPECT_GT(page->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(page->verticalScrollBar()->maximum(), 0);

  for (int n = 0; n < 12; ++n) QTest::keyClick(&widget, Qt::Key_Minus, Qt::ControlModifier);
  ASSERT_DOUBLE_EQ(widget.zoom(), 0.5);
  QTest::keyClick(&widget, Qt::Key_X);  // in browse mode: the hint on the status line
  ASSERT_EQ(window.messageText(), host::form::kBrowseHint);
  for (QLabel* part : window.statusBar()->findChildren<QLabel*>()) {
    if (!part->isVisible() || part->text().isEmpty()) continue;
    EXPECT_GE(part->width(), part->fontMetrics().horizontalAdvance(part->text()))
        << part->text().toStdString();
  }
}

// Refuses the form's close while `refuse` is set, as the form's logic does when a commit is
// declined.
struct CloseRefuser final : host::form::Handler {
  void menuAction(host::form::Event& e) override {
    ++asked;
    if (refuse && e.id() == host::form::MenuCanClose) e.setErrorCode(host::form::UserError);
  }
  bool refuse = true;
  int asked = 0;
};

TEST_F(FormWidgetTest, CloseButtonIsTheFormsCloseRequest) {
  auto& refuser = static_cast<CloseRefuser&>(
      f.form().attach(f.form().page(), std::make_unique<CloseRefuser>()));
  EXPECT_FALSE(window.close());
  EXPECT_EQ(refuser.asked, 1);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(f.session().isClosed());

  refuser.refuse = false;
  EXPECT_TRUE(window.close());
  EXPECT_EQ(refuser.asked, 2);
  EXPECT_TRUE(f.session().isClosed());
}

}  // namespace
