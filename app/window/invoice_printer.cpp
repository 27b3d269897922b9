#include "app/window/invoice_printer.h"

#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <array>

namespace app::window {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The columns' shares of the width, as the form's table frame divides it.
constexpr std::array<int, 4> kColumnTwips = {1081, 1395, 3525, 1395};
constexpr int kAllColumnsTwips = 1081 + 1395 + 3525 + 1395;

class InvoiceLayout {
 public:
  InvoiceLayout(QPainter& painter, QPagedPaintDevice& device)
      : p_(painter), device_(device), area_(0, 0, device.width(), device.height()) {
    body_ = QFont("Arial");
    body_.setStyleHint(QFont::SansSerif);
    body_.setPointSizeF(10);
    bold_ = body_;
    bold_.setBold(true);
    title_ = bold_;
    title_.setPointSizeF(16);
    lineHeight_ = QFontMetrics(body_, &device).height() * 13 / 10;
  }

  void print(const PrintedInvoice& invoice) {
    p_.setFont(title_);
    const int titleHeight = QFontMetrics(title_, &device_).height();
    p_.drawText(QRect(0, y_, area_.width(), titleHeight), Qt::AlignLeft,
                QStringLiteral("Invoice %1").arg(qs(invoice.number)));
    y_ += titleHeight + lineHeight_ / 2;
    labeled("Name", invoice.name);
    labeled("Date", invoice.date);
    labeled("Amount", invoice.amount);
    y_ += lineHeight_;
    heading();
    for (const PrintedLine& line : invoice.lines) {
      if (y_ + lineHeight_ > area_.height()) {
        device_.newPage();
        y_ = 0;
        heading();
      }
      row({qs(line.sequence), qs(line.quantity), qs(line.description), qs(line.amount)}, body_);
    }
    if (invoice.lines.empty()) {
      p_.setFont(body_);
      p_.drawText(QRect(0, y_, area_.width(), lineHeight_), Qt::AlignLeft, "No line items");
    }
  }

 private:
  void labeled(const char* label, const std::string& value) {
    const int labelWidth = area_.width() / 6;
    p_.setFont(bold_);
    p_.drawText(QRect(0, y_, labelWidth, lineHeight_), Qt::AlignLeft | Qt::AlignVCenter,
                QString(label) + ":");
    p_.setFont(body_);
    p_.drawText(QRect(labelWidth, y_, area_.width() - labelWidth, lineHeight_),
                Qt::AlignLeft | Qt::AlignVCenter, qs(value));
    y_ += lineHeight_;
  }

  void heading() {
    row({"Sequence", "Quantity", "Description", "Amount"}, bold_);
    p_.drawLine(0, y_, area_.width(), y_);
  }

  void row(const std::array<QString, 4>& texts, const QFont& font) {
    p_.setFont(font);
    int x = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const int w = area_.width() * kColumnTwips[i] / kAllColumnsTwips;
      // Numbers line up on the right, the description on the left.
      const Qt::Alignment align = i == 2 ? Qt::AlignLeft : Qt::AlignRight;
      p_.drawText(QRect(x + w / 40, y_, w - w / 20, lineHeight_), align | Qt::AlignVCenter,
                  texts[i]);
      x += w;
    }
    y_ += lineHeight_;
  }

  QPainter& p_;
  QPagedPaintDevice& device_;
  QRect area_;
  QFont body_, bold_, title_;
  int lineHeight_ = 0;
  int y_ = 0;
};

}  // namespace

bool printInvoice(QPagedPaintDevice& device, const PrintedInvoice& invoice) {
  QPainter painter;
  if (!painter.begin(&device)) return false;
  InvoiceLayout(painter, device).print(invoice);
  return painter.end();
}

bool exportInvoicePdf(const PrintedInvoice& invoice, const QString& path) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
  writer.setTitle(QStringLiteral("Invoice %1").arg(qs(invoice.number)));
  return printInvoice(writer, invoice);
}

}  // namespace app::window
