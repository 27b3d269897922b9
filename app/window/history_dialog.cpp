/*
 * Turns the stored history of the invoice a form shows into plain text, and shows such text in a
 * read-only dialog. The two halves meet only through a string: the text is built from the form and
 * its session's store, then handed to the dialog, which keeps it as given and reads nothing
 * itself.
 */
#include "app/window/history_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/history_text.h"
#include "data/invoice_history.h"
#include "host/form/shown_text.h"
#include "host/form/ui_object.h"

namespace app::window {

QString invoiceHistoryText(host::form::Form& form) {
  host::form::UIObject* number = form.find("InvoiceNumber");
  host::form::UIObject* master = form.find("Master");
  host::form::UIObject* detail = form.find("Detail");
  // All three objects must be there: the lambda below dereferences master and detail without a
  // check of its own.
  if (!number || !master || !detail || number->value().isBlank())
    return QObject::tr("No invoice is shown, or it has no number yet.");
  const std::string invoice = number->value().toString();
  std::vector<data::HistoryEntry> entries;
  // A failed read returns its message in place of the history, so the caller has text to show
  // either way.
  if (host::Status s = data::readInvoiceHistory(form.session().sharedStore(), invoice, entries); !s)
    return QString::fromStdString(s.message());
  if (entries.empty())
    return QObject::tr("Invoice %1 has no history yet.").arg(QString::fromStdString(invoice));
  const ShownValue shown = [&](bool line, const std::string& field, const host::Value& value) {
    return host::form::shownText(line ? *detail : *master, field, value);
  };
  QStringList lines;
  for (const std::string& line : historyLines(entries, shown))
    lines << QString::fromStdString(line);
  return lines.join('\n');
}

HistoryDialog::HistoryDialog(QWidget* parent, const QString& invoiceNumber, const QString& text)
    : QDialog(parent), text_(text) {
  setObjectName("historyDialog");
  setWindowTitle(invoiceNumber.isEmpty() ? tr("History")
                                         : tr("History of invoice %1").arg(invoiceNumber));
  auto* view = new QPlainTextEdit(text, this);
  view->setObjectName("historyText");
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close has the reject role, so the box emits rejected, not accepted; without this connection
  // the button would do nothing.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view);
  layout->addWidget(buttons);
  resize(720, 420);
}

}  // namespace app::window
