/*
 * Puts the laid-out pages on a paint device, whether printer, PDF writer or images. Each route
 * fixes the margins first, then measures the fonts at the target's resolution, has layOutInvoice
 * make the pages and paints them one by one. The order matters: the usable area depends on the
 * margins, and the line heights depend on the resolution. Printer and PDF share printInvoice,
 * while the images set up their own A4 sheet and share the fonts, the metrics and paintPage.
 */
#include "app/window/invoice_printer.h"

#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "app/window/invoice_pages.h"

namespace app::window {

QMarginsF invoiceMargins(const QMarginsF& minimum) {
  constexpr qreal kMargin = 20;  // millimetres on every side
  // Each side is decided by itself: a printer minimum of 25 on the left and 5 elsewhere gives 25
  // on the left and 20 on the other sides.
  return {std::max(kMargin, minimum.left()), std::max(kMargin, minimum.top()),
          std::max(kMargin, minimum.right()), std::max(kMargin, minimum.bottom())};
}

void setInvoicePageLayout(QPagedPaintDevice& device) {
  QPageLayout layout = device.pageLayout();
  layout.setUnits(QPageLayout::Millimeter);  // the margins and the printer's minimum with them
  // Never inside what the printer can reach, or it would cut the text at its edge.
  layout.setMargins(invoiceMargins(layout.minimumMargins()));
  // The layout edited above is a copy; the device changes only here.
  device.setPageLayout(layout);
}

namespace {

struct PrintFonts {
  QFont body, bold, title;
  const QFont& of(PrintFont f) const {
    return f == PrintFont::kTitle ? title : f == PrintFont::kBold ? bold : body;
  }
};

// Each font starts as a copy of the one before, so the family and style hint set on the body carry
// over to the bold and title fonts.
PrintFonts printFonts() {
  PrintFonts f;
  f.body = QFont("Arial");
  f.body.setStyleHint(QFont::SansSerif);
  f.body.setPointSizeF(10);
  f.bold = f.body;
  f.bold.setBold(true);
  f.title = f.bold;
  f.title.setPointSizeF(16);
  return f;
}

// The heights of the printout's lines, measured with its fonts on `device`.
PrintMetrics printMetrics(const PrintFonts& fonts, QPaintDevice* device) {
  // A line is the body font's height plus three tenths as spacing: a height of 100 gives 130. The
  // title gets no extra, as the layout adds its own gap below it.
  return {QFontMetrics(fonts.body, device).height() * 13 / 10,
          QFontMetrics(fonts.title, device).height()};
}

void paintPage(QPainter& painter, const PrintFonts& fonts, const PrintedPage& page) {
  for (const PrintedText& t : page.texts) {
    painter.setFont(fonts.of(t.font));
    painter.drawText(t.box, t.alignment, t.text);
  }
  for (const QLine& rule : page.rules) painter.drawLine(rule);
}

}  // namespace

bool printInvoice(QPagedPaintDevice& device, const PrintedInvoice& invoice) {
  setInvoicePageLayout(device);
  const PrintFonts fonts = printFonts();
  // Width and height are those inside the margins just set, which is the area the layout expects,
  // starting at 0,0.
  const std::vector<PrintedPage> pages =
      layOutInvoice(invoice, QSize(device.width(), device.height()), printMetrics(fonts, &device));
  QPainter painter;
  if (!painter.begin(&device)) return false;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Beginning to paint already opens the first page, so a new one is asked for only from the
    // second on; otherwise the printout would start with a blank sheet.
    if (i > 0 && !device.newPage()) return false;
    paintPage(painter, fonts, pages[i]);
  }
  return painter.end();
}

std::vector<QImage> renderInvoicePages(const PrintedInvoice& invoice, int dpi) {
  const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                           invoiceMargins(QMarginsF()), QPageLayout::Millimeter);
  const QRect sheet = layout.fullRectPixels(dpi);
  const QRect inside = layout.paintRectPixels(dpi);
  // An inch is 0.0254 metres, so 300 dpi becomes 11811 dots per metre. The images carry this so
  // that point sizes turn into the right number of pixels.
  const int dotsPerMetre = static_cast<int>(std::lround(dpi / 0.0254));
  const auto blankSheet = [&] {
    QImage image(sheet.size(), QImage::Format_RGB32);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    return image;
  };
  const PrintFonts fonts = printFonts();
  QImage measure = blankSheet();  // the fonts are measured at the sheet's resolution
  std::vector<QImage> images;
  for (const PrintedPage& page :
       layOutInvoice(invoice, inside.size(), printMetrics(fonts, &measure))) {
    QImage image = blankSheet();
    QPainter painter(&image);
    // The image is the whole sheet but the layout starts at 0,0 within the margins, so painting is
    // shifted by the left and top margin.
    painter.translate(inside.topLeft());
    paintPage(painter, fonts, page);
    // The painter must let go of the image before the image is moved into the list.
    painter.end();
    images.push_back(std::move(image));
  }
  return images;
}

bool exportInvoicePdf(const PrintedInvoice& invoice, const QString& path) {
  QPdfWriter writer(path);
  // Set before printInvoice, which changes the margins and keeps the paper it finds.
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setTitle(QStringLiteral("Invoice %1").arg(QString::fromStdString(invoice.number)));
  return printInvoice(writer, invoice);
}

}  // namespace app::window
