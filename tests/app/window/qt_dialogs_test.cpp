// The host's dialogs are real, modal Qt message boxes with the titles, texts, icons and
// buttons each kind calls for, and the answer given comes back to the host.

#include "app/window/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QTest>

#include "app/window/invoice_window.h"
#include "host/form/editor.h"
#include "tests/app/window/window_fixture.h"

namespace {

using windowtest::ModalAnswerer;
using windowtest::SeenDialog;

// One row of the table below: the call that opens a dialog, the answer to give it, and what the
// dialog must have shown and returned. For an input dialog `buttons` is empty and `icon` is
// NoIcon, because ModalAnswerer fills those in for message boxes only.
struct DialogCase {
  const char* what;
  std::function<std::string(app::window::QtDialogs&)> show;
  const char* press;  // the button pressed, or the text entered
  const char* className;
  const char* title;
  const char* textHas;
  QMessageBox::StandardButtons buttons;
  QMessageBox::Icon icon;
  const char* returned;
};

TEST(QtDialogs, EachKindIsTheRightModalBox) {
  using app::window::QtDialogs;
  const DialogCase cases[] = {
      {"question answered Yes",
       [](QtDialogs& d) { return d.question("Confirmation", "Commit these invoice changes?"); },
       "Yes", "QMessageBox", "Confirmation", "Commit these invoice changes?",
       QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, "Yes"},
      {"question answered No",
       [](QtDialogs& d) { return d.question("Confirmation", "Delete this entire invoice?"); }, "No",
       "QMessageBox", "Confirmation", "Delete this entire invoice?",
       QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, "No"},
      {"stop dialog",
       [](QtDialogs& d) {
         // This kind of dialog gives no answer back, so the empty string stands in for one and
         // `returned` is "" in such rows.
         d.stop("Error", "Name must be filled in");
         return std::string();
       },
       "OK", "QMessageBox", "Error", "Name must be filled in", QMessageBox::Ok,
       QMessageBox::Critical, ""},
      {"information dialog",
       [](QtDialogs& d) {
         d.info("Warning", "Invoice locked by bob");
         return std::string();
       },
       "OK", "QMessageBox", "Warning", "Invoice locked by bob", QMessageBox::Ok,
       QMessageBox::Information, ""},
      {"the whole error stack",
       [](QtDialogs& d) {
         // The expected text spans the line break, so it checks that the messages come one to a
         // line and in the order given.
         d.stack("A fatal error has occurred", {"Cannot open Sequence", "A fatal error occurred"});
         return std::string();
       },
       "OK", "QMessageBox", "A fatal error has occurred", "Cannot open Sequence\nA fatal error",
       QMessageBox::Ok, QMessageBox::Critical, ""},
      {"a value to search for",
       [](QtDialogs& d) { return d.input("Search", "Find in Name:"); },
       "Bakker",
       "QInputDialog",
       "Search",
       "Find in Name:",
       {},
       QMessageBox::NoIcon,
       "Bakker"},
      // The kind of dialog goes by the call: a title never turns one kind into the other.
      {"a value asked for under another title",
       [](QtDialogs& d) { return d.input("Find", "Find in Name:"); },
       "Bakker",
       "QInputDialog",
       "Find",
       "Find in Name:",
       {},
       QMessageBox::NoIcon,
       "Bakker"},
      {"a question titled Search is still Yes or No",
       [](QtDialogs& d) { return d.question("Search", "Search the archive too?"); }, "Yes",
       "QMessageBox", "Search", "Search the archive too?", QMessageBox::Yes | QMessageBox::No,
       QMessageBox::Question, "Yes"},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.what);
    QtDialogs dialogs;
    // Must exist before the dialog is opened: the call in the next line returns only once the
    // dialog has been answered. A new one for each row also starts with nothing seen, so the count
    // of 1 is for this row alone.
    ModalAnswerer answerer([&](const SeenDialog&) { return QString(c.press); });
    EXPECT_EQ(c.show(dialogs), c.returned);
    ASSERT_EQ(answerer.seen().size(), 1u);
    const SeenDialog& seen = answerer.seen()[0];
    EXPECT_EQ(seen.className, c.className);
    EXPECT_EQ(seen.title, c.title);
    EXPECT_TRUE(seen.text.contains(c.textHas)) << seen.text.toStdString();
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.icon, c.icon);
  }
}

TEST(QtDialogs, HostErrorFromTheWindowIsAModalStopBoxOverIt) {
  windowtest::DemoForm f;
  app::window::InvoiceWindow window(f.session(), f.dialogs());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  app::window::FormWidget& widget = window.formWidget();
  // Filled while the box is open, since afterwards there is no active modal widget left to
  // examine. It gets one entry for each dialog, so comparing it with a single `true` checks both
  // the number of boxes and their parent.
  std::vector<bool> modalOverWindow;
  ModalAnswerer answerer([&](const SeenDialog&) {
    QWidget* modal = QApplication::activeModalWidget();
    modalOverWindow.push_back(modal && modal->parentWidget() == &window && modal->isModal());
    return QString("OK");
  });
  // F9 starts editing and the first Tab moves on to Amount, where "12x" is typed. That is no
  // number, so the second Tab, which tries to leave the field, brings up the error.
  QTest::keyClick(&widget, Qt::Key_F9);
  QTest::keyClick(&widget, Qt::Key_Tab);
  QTest::keyClicks(&widget, "12x");
  QTest::keyClick(&widget, Qt::Key_Tab);
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].className, "QMessageBox");
  EXPECT_EQ(answerer.seen()[0].title, "Error");
  // The message has to name the field at fault.
  EXPECT_TRUE(answerer.seen()[0].text.contains("Amount"));
  EXPECT_EQ(answerer.seen()[0].buttons, QMessageBox::Ok);
  EXPECT_EQ(modalOverWindow, std::vector<bool>{true});
  // The text that did not parse stays being edited.
  EXPECT_EQ(f.editor().focusField(), &f.object("Master.Amount"));
  EXPECT_EQ(f.shown("Master.Amount"), "12x");
}

}  // namespace
