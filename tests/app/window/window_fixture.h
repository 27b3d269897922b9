#pragma once
// A clerk's invoice form on demo tables in a temporary directory, opened as the window opens
// it, with the regional settings fixed as scripts have them; and a watcher that answers the
// modal dialogs a test's input opens.

#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window/form_session.h"
#include "app/window/invoice_window.h"
#include "app/window/qt_dialogs.h"
#include "tests/support/temp_dir.h"

namespace windowtest {

class DemoForm {
 public:
  // Demo invoices when `demo`, else empty tables.
  explicit DemoForm(bool demo = true, const std::string& user = "alice");
  app::window::FormSession& session() { return *session_; }
  host::form::Form& form() { return session_->form(); }
  host::form::Editor& editor() { return session_->editor(); }
  app::window::QtDialogs& dialogs() { return dialogs_; }
  host::form::UIObject& object(const std::string& path);
  std::string shown(const std::string& path);
  const std::string& dataDir() const { return dataDir_; }

 private:
  testsupport::TempDir dir_;
  std::string dataDir_;
  app::window::QtDialogs dialogs_;
  std::unique_ptr<app::window::FormSession> session_;
};

// The demo form in the real window, shown, with the keyboard on the form: the base of the tests
// that drive the window itself.
class ShownWindow {
 protected:
  ShownWindow();
  DemoForm f;
  app::window::InvoiceWindow window;
  app::window::FormWidget& widget;
};

// Another clerk ("bob") adds `count` line items to `invoice`, numbered from `firstSequence`,
// described "Extra <n>".
void addLines(const std::string& dataDir, const std::string& invoice, int count, int firstSequence);

// What a modal dialog showed before it was answered.
struct SeenDialog {
  QString className;  // "QMessageBox", "QInputDialog"
  QString title;
  QString text;
  QString details;                       // a message box's detailed text
  QMessageBox::StandardButtons buttons;  // of a message box
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;  // the one Enter presses
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// While alive, looks for the application's modal dialog every few milliseconds, records it
// and answers it with `answer` (for a message box: the button to press; for an input dialog:
// the text to enter, then OK).
class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::function<QString(const SeenDialog&)> answer);
  ~ModalAnswerer();
  const std::vector<SeenDialog>& seen() const { return seen_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<SeenDialog> seen_;
};

}  // namespace windowtest
