#include "app/window/invoice_printer.h"

#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace app::window {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr double kMarginMm = 20;

// The columns' shares of the width, as the form's table frame divides it.
constexpr std::array<int, 4> kColumnTwips = {1081, 1395, 3525, 1395};
constexpr int kAllColumnsTwips = 1081 + 1395 + 3525 + 1395;

class InvoiceLayout {
 public:
  // Lays out on `painter` within `area` (the page inside its margins, in the painter's
  // coordinates), with fonts measured on `device`; `newPage` starts the next page.
  InvoiceLayout(QPainter& painter, QPaintDevice& device, QRect area, std::function<void()> newPage)
      : p_(painter), device_(device), area_(area), newPage_(std::move(newPage)) {
    body_ = QFont("Arial");
    body_.setStyleHint(QFont::SansSerif);
    body_.setPointSizeF(10);
    bold_ = body_;
    bold_.setBold(true);
    title_ = bold_;
    title_.setPointSizeF(16);
    lineHeight_ = QFontMetrics(body_, &device).height() * 13 / 10;
  }

  // Lays the invoice out; with `painting` false only counts the pages it takes.
  int print(const PrintedInvoice& invoice, bool painting, int pageCount) {
    painting_ = painting;
    pageCount_ = pageCount;
    page_ = 1;
    y_ = 0;
    p_.setFont(title_);
    const int titleHeight = QFontMetrics(title_, &device_).height();
    text(QRect(0, y_, area_.width(), titleHeight), Qt::AlignLeft,
         QStringLiteral("Invoice %1").arg(qs(invoice.number)));
    y_ += titleHeight + lineHeight_ / 2;
    labeled("Name", invoice.name);
    labeled("Date", invoice.date);
    labeled("Amount", invoice.amount);
    y_ += lineHeight_;
    heading();
    for (std::size_t i = 0; i < invoice.lines.size(); ++i) {
      // The last line keeps the total with it.
      const int needs = lineHeight_ * (i + 1 == invoice.lines.size() ? 2 : 1);
      if (y_ + needs > bodyBottom()) nextPage(invoice);
      const PrintedLine& line = invoice.lines[i];
      row({qs(line.sequence), qs(line.quantity), qs(line.description), qs(line.amount)}, body_);
    }
    if (invoice.lines.empty()) {
      p_.setFont(body_);
      text(QRect(0, y_, area_.width(), lineHeight_), Qt::AlignLeft, "No line items");
    } else {
      if (painting_) p_.drawLine(0, y_, area_.width(), y_);
      row({"", "", "Total of the lines", qs(invoice.lineTotal)}, bold_);
    }
    footer();
    return page_;
  }

 private:
  void text(const QRect& r, Qt::Alignment align, const QString& s) {
    if (painting_) p_.drawText(r, static_cast<int>(align), s);
  }

  // The page number stands below the body, on the last line of the page.
  int bodyBottom() const { return area_.height() - 2 * lineHeight_; }

  void footer() {
    p_.setFont(body_);
    text(QRect(0, area_.height() - lineHeight_, area_.width(), lineHeight_),
         Qt::AlignRight | Qt::AlignVCenter,
         QStringLiteral("Page %1 of %2").arg(page_).arg(pageCount_));
  }

  void nextPage(const PrintedInvoice& invoice) {
    footer();
    if (painting_) newPage_();
    ++page_;
    y_ = 0;
    p_.setFont(bold_);
    text(QRect(0, y_, area_.width(), lineHeight_), Qt::AlignLeft | Qt::AlignVCenter,
         QStringLiteral("Invoice %1, %2 (continued)").arg(qs(invoice.number), qs(invoice.name)));
    y_ += lineHeight_ * 3 / 2;
    heading();
  }

  void labeled(const char* label, const std::string& value) {
    const int labelWidth = area_.width() / 6;
    p_.setFont(bold_);
    text(QRect(0, y_, labelWidth, lineHeight_), Qt::AlignLeft | Qt::AlignVCenter,
         QString(label) + ":");
    p_.setFont(body_);
    text(QRect(labelWidth, y_, area_.width() - labelWidth, lineHeight_),
         Qt::AlignLeft | Qt::AlignVCenter, qs(value));
    y_ += lineHeight_;
  }

  void heading() {
    row({"Sequence", "Quantity", "Description", "Amount"}, bold_);
    if (painting_) p_.drawLine(0, y_, area_.width(), y_);
  }

  void row(const std::array<QString, 4>& texts, const QFont& font) {
    p_.setFont(font);
    int x = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const int w = area_.width() * kColumnTwips[i] / kAllColumnsTwips;
      // Numbers line up on the right, the description on the left.
      const Qt::Alignment align = i == 2 ? Qt::AlignLeft : Qt::AlignRight;
      text(QRect(x + w / 40, y_, w - w / 20, lineHeight_), align | Qt::AlignVCenter, texts[i]);
      x += w;
    }
    y_ += lineHeight_;
  }

  QPainter& p_;
  QPaintDevice& device_;
  QRect area_;
  std::function<void()> newPage_;
  QFont body_, bold_, title_;
  int lineHeight_ = 0;
  int y_ = 0;
  bool painting_ = false;
  int page_ = 1, pageCount_ = 1;
};

}  // namespace

void useInvoicePageLayout(QPagedPaintDevice& device) {
  QPageLayout layout = device.pageLayout();
  layout.setUnits(QPageLayout::Millimeter);
  const QMarginsF leastMm = layout.minimumMargins();
  const QMarginsF margins(std::max(kMarginMm, leastMm.left()), std::max(kMarginMm, leastMm.top()),
                          std::max(kMarginMm, leastMm.right()),
                          std::max(kMarginMm, leastMm.bottom()));
  (void)device.setPageMargins(margins, QPageLayout::Millimeter);
}

bool printInvoice(QPagedPaintDevice& device, const PrintedInvoice& invoice) {
  useInvoicePageLayout(device);
  QPainter painter;
  if (!painter.begin(&device)) return false;
  InvoiceLayout layout(painter, device, QRect(0, 0, device.width(), device.height()),
                       [&device] { device.newPage(); });
  // The first pass counts the pages, for "Page 1 of n"; the second paints them.
  const int pages = layout.print(invoice, false, 1);
  layout.print(invoice, true, pages);
  return painter.end();
}

std::vector<QImage> renderInvoicePages(const PrintedInvoice& invoice, int dpi) {
  const QPageLayout page(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                         QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                         QPageLayout::Millimeter);
  const QRect full = page.fullRectPixels(dpi);
  const QRect inside = page.paintRectPixels(dpi);
  std::vector<QImage> pages;
  QPainter painter;
  const auto begin = [&] {
    if (painter.isActive()) painter.end();
    QImage image(full.size(), QImage::Format_RGB32);
    image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    image.fill(Qt::white);
    pages.push_back(std::move(image));
    painter.begin(&pages.back());
    painter.translate(inside.topLeft());
  };
  begin();
  // The fonts are measured on a page of the same resolution.
  QImage metrics(1, 1, QImage::Format_RGB32);
  metrics.setDotsPerMeterX(pages.back().dotsPerMeterX());
  metrics.setDotsPerMeterY(pages.back().dotsPerMeterY());
  InvoiceLayout layout(painter, metrics, QRect(QPoint(0, 0), inside.size()), begin);
  const int count = layout.print(invoice, false, 1);
  painter.end();
  pages.clear();
  begin();
  layout.print(invoice, true, count);
  painter.end();
  return pages;
}

bool exportInvoicePdf(const PrintedInvoice& invoice, const QString& path) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setTitle(QStringLiteral("Invoice %1").arg(qs(invoice.number)));
  return printInvoice(writer, invoice);
}

}  // namespace app::window
