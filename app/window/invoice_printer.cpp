#include "app/window/invoice_printer.h"

#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

#include "app/window/invoice_pages.h"

namespace app::window {

QMarginsF invoiceMargins(const QMarginsF& minimum) {
  constexpr qreal kMargin = 20;  // millimetres on every side
  return {std::max(kMargin, minimum.left()), std::max(kMargin, minimum.top()),
          std::max(kMargin, minimum.right()), std::max(kMargin, minimum.bottom())};
}

void setInvoicePageLayout(QPagedPaintDevice& device) {
  QPageLayout layout = device.pageLayout();
  layout.setUnits(QPageLayout::Millimeter);  // the margins and the printer's minimum with them
  // Never inside what the printer can reach, or it would cut the text at its edge.
  layout.setMargins(invoiceMargins(layout.minimumMargins()));
  device.setPageLayout(layout);
}

bool printInvoice(QPagedPaintDevice& device, const PrintedInvoice& invoice) {
  setInvoicePageLayout(device);
  QFont body("Arial");
  body.setStyleHint(QFont::SansSerif);
  body.setPointSizeF(10);
  QFont bold = body;
  bold.setBold(true);
  QFont title = bold;
  title.setPointSizeF(16);
  const PrintMetrics metrics{QFontMetrics(body, &device).height() * 13 / 10,
                             QFontMetrics(title, &device).height()};
  const std::vector<PrintedPage> pages =
      layOutInvoice(invoice, QSize(device.width(), device.height()), metrics);

  QPainter painter;
  if (!painter.begin(&device)) return false;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0 && !device.newPage()) return false;
    for (const PrintedText& t : pages[i].texts) {
      painter.setFont(t.font == PrintFont::kTitle  ? title
                      : t.font == PrintFont::kBold ? bold
                                                   : body);
      painter.drawText(t.box, t.alignment, t.text);
    }
    for (const QLine& rule : pages[i].rules) painter.drawLine(rule);
  }
  return painter.end();
}

bool exportInvoicePdf(const PrintedInvoice& invoice, const QString& path) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setTitle(QStringLiteral("Invoice %1").arg(QString::fromStdString(invoice.number)));
  return printInvoice(writer, invoice);
}

}  // namespace app::window
