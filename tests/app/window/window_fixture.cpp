#include "tests/app/window/window_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "host/form/ui_object.h"
#include "host/session.h"
#include "host/tcursor.h"
#include "tests/support/invoice_form.h"

namespace windowtest {

DemoForm::DemoForm(bool demo, const std::string& user) : dataDir_(dir_.sub("shared")) {
  testsupport::installInvoiceTables(dataDir_, demo);
  // The date the scenario scripts are written for, as `invoicectl run --today` gives it.
  const app::window::SessionOptions options{dataDir_,
                                            std::nullopt,
                                            dir_.sub("private"),
                                            user,
                                            host::form::RegionalSettings::fixedForScripts(),
                                            host::Date::fromYmd(2026, 12, 22)};
  host::StatusOr<std::unique_ptr<app::window::FormSession>> opened =
      app::window::FormSession::open(options, dialogs_);
  if (!opened) throw std::runtime_error(opened.status().message());
  session_ = std::move(opened).value();
}

host::form::UIObject& DemoForm::object(const std::string& path) {
  host::form::UIObject* o = form().find(path);
  if (!o) throw std::runtime_error("no object " + path);
  return *o;
}

std::string DemoForm::shown(const std::string& path) { return editor().displayText(object(path)); }

void addLines(const std::string& dataDir, const std::string& invoice, int count,
              int firstSequence) {
  host::StatusOr<std::unique_ptr<host::Session>> opened =
      host::Session::openEmbedded(dataDir, "", "bob");
  if (!opened) throw std::runtime_error(opened.status().message());
  const std::unique_ptr<host::Session> other = std::move(opened).value();
  host::TCursor detail(*other);
  bool ok = detail.open("DETAIL.DB") && detail.edit();
  // `ok` stops the work at the first step that fails. Item numbers follow from the sequence, 4
  // giving "900000000004", so two calls with overlapping sequences would repeat them, even for
  // different invoices.
  for (int n = 0; ok && n < count; ++n) {
    const int sequence = firstSequence + n;
    ok = detail.insertRecord() &&
         detail.setFieldValue("itemNumber",
                              host::Value::text(std::to_string(900000000000LL + sequence))) &&
         detail.setFieldValue("SequenceNumber", host::Value::integer(sequence)) &&
         detail.setFieldValue("InvoiceNumber", host::Value::text(invoice)) &&
         detail.setFieldValue("Quantity", host::Value::number(1)) &&
         detail.setFieldValue("Description",
                              host::Value::text("Extra " + std::to_string(sequence))) &&
         detail.unlockRecord();
  }
  if (!ok || !detail.close()) throw std::runtime_error(other->errors().topMessage());
}

ShownWindow::ShownWindow() : window(f.session(), f.dialogs()), widget(window.formWidget()) {
  window.show();
  // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor does not
  // allow.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  widget.setFocus();
}

struct ModalAnswerer::Impl {
  QTimer timer;
};

ModalAnswerer::ModalAnswerer(std::function<QString(const SeenDialog&)> answer)
    : impl_(std::make_unique<Impl>()) {
  QObject::connect(&impl_->timer, &QTimer::timeout, [this, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    SeenDialog seen;
    seen.className = modal->metaObject()->className();
    seen.title = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen.text = box->text();
      seen.details = box->detailedText();
      seen.buttons = box->standardButtons();
      seen.defaultButton = box->standardButton(box->defaultButton());
      seen.icon = box->icon();
      // Recorded before the answer is worked out and the button clicked, so a dialog counts as
      // seen even when no button matches.
      seen_.push_back(seen);
      const QString wanted = answer(seen);
      for (QAbstractButton* b : box->buttons()) {
        // Button texts can carry a shortcut mark: "&Yes" is compared as "Yes".
        if (b->text().remove('&') == wanted) {
          b->click();
          return;
        }
      }
      // Without the wanted button the box is dismissed, so that the test goes on to fail in its
      // checks instead of waiting forever.
      box->reject();
    } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
      seen.text = input->labelText();
      seen_.push_back(seen);
      input->setTextValue(answer(seen));
      input->accept();
    }
  });
  impl_->timer.start(20);
}

// Defined here because destroying `impl_` needs the complete Impl, which the header only declares.
ModalAnswerer::~ModalAnswerer() = default;

}  // namespace windowtest
