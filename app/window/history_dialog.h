#pragma once
// Record > History...: the history of the invoice shown, in a read-only dialog, as invoicectl
// history prints it, its values shown as the form shows them.

#include <QDialog>
#include <QString>

#include "host/form/form.h"

namespace app::window {

// The history of the invoice the form shows, newest first; a line saying why there is none
// (no invoice shown, a new one, none kept on this store). Reads the store; pushes nothing.
QString invoiceHistoryText(host::form::Form& form);

class HistoryDialog final : public QDialog {
 public:
  HistoryDialog(QWidget* parent, const QString& invoiceNumber, const QString& text);
  QString text() const { return text_; }

 private:
  QString text_;
};

}  // namespace app::window
