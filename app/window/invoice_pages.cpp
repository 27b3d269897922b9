/*
 * Lays an invoice out as boxes of text and rules, in device units, without painting anything.
 * layOutInvoice works out how many rows fit, then drives a PageWriter, which keeps a vertical
 * position on the current page and appends to that page's lists. Page feet come last, once the
 * number of pages is known. The row count and the drawing steps must agree on every height, or the
 * table would run into the foot.
 */
#include "app/window/invoice_pages.h"

#include <algorithm>
#include <array>

namespace app::window {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The columns' shares of the width, as the form's table frame divides it.
constexpr std::array<int, 4> kColumnTwips = {1081, 1395, 3525, 1395};
constexpr int kAllColumnsTwips = 1081 + 1395 + 3525 + 1395;

// Collects the pages from top to bottom. newPage must come before any drawing call, as those write
// to the last page. text and rule leave the position where it is; line, row and labeled move it
// down by one line height.
class PageWriter {
 public:
  PageWriter(QSize area, PrintMetrics metrics) : area_(area), m_(metrics) {}

  void newPage() {
    pages_.emplace_back();
    y_ = 0;
  }
  int y() const { return y_; }
  void skip(int height) { y_ += height; }

  void text(int x, int width, int height, const QString& s, PrintFont font, int alignment) {
    pages_.back().texts.push_back({QRect(x, y_, width, height), s, font, alignment});
  }
  void line(const QString& s, PrintFont font, int alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    text(0, area_.width(), m_.lineHeight, s, font, alignment);
    y_ += m_.lineHeight;
  }
  void rule() { pages_.back().rules.emplace_back(0, y_, area_.width(), y_); }

  void row(const std::array<QString, 4>& texts, PrintFont font) {
    int x = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Each width is rounded down: an area 1000 wide gives 146, 188, 476 and 188, so the last
      // column ends at 998. The text box is then inset by about a fortieth of the column on either
      // side.
      const int w = area_.width() * kColumnTwips[i] / kAllColumnsTwips;
      // Numbers line up on the right, the description on the left.
      const int align = (i == 2 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
      if (!texts[i].isEmpty())
        pages_.back().texts.push_back(
            {QRect(x + w / 40, y_, w - w / 20, m_.lineHeight), texts[i], font, align});
      x += w;
    }
    y_ += m_.lineHeight;
  }

  void labeled(const char* label, const std::string& value) {
    const int labelWidth = area_.width() / 6;
    text(0, labelWidth, m_.lineHeight, QString(label) + ":", PrintFont::kBold,
         Qt::AlignLeft | Qt::AlignVCenter);
    text(labelWidth, area_.width() - labelWidth, m_.lineHeight, qs(value), PrintFont::kBody,
         Qt::AlignLeft | Qt::AlignVCenter);
    y_ += m_.lineHeight;
  }

  // Placed from the bottom of the area, not at the current position, so it can be added to any
  // page after the layout is done.
  void footer(std::size_t page, const QString& s) {
    pages_[page].texts.push_back(
        {QRect(0, area_.height() - m_.lineHeight, area_.width(), m_.lineHeight), s,
         PrintFont::kBody, Qt::AlignHCenter | Qt::AlignVCenter});
  }

  std::vector<PrintedPage>& pages() { return pages_; }

 private:
  QSize area_;
  PrintMetrics m_;
  std::vector<PrintedPage> pages_;
  int y_ = 0;
};

void heading(PageWriter& w) {
  w.row({"Sequence", "Quantity", "Description", "Amount"}, PrintFont::kBold);
  w.rule();
}

}  // namespace

std::vector<PrintedPage> layOutInvoice(const PrintedInvoice& invoice, QSize area,
                                       PrintMetrics metrics) {
  const int line = std::max(metrics.lineHeight, 1);
  // The writer must step by the same height the row count divides by, and that height must not be
  // zero.
  metrics.lineHeight = line;
  // Rows left for line items once a page's top and its foot have their room; the total (and
  // "No line items" for an invoice without any) takes rows of its own.
  const int foot = 2 * line;
  // These sums mirror the drawing below: title and half a line, three labeled lines and a blank
  // one, then the table heading. Later pages have the continued line, half a line and the heading.
  // Changing what is drawn at a page's top means changing its sum too.
  const int firstTop = metrics.titleHeight + line / 2 + 4 * line + line;
  const int laterTop = line + line / 2 + line;
  // For a height of 1000, lines of 20 and a title of 30, the first page has (1000 - 140 - 40) / 20
  // = 41 rows and later ones 45. At least one row is given, so a very low page still takes a line
  // item.
  const auto rows = [&](int top) { return std::max((area.height() - top - foot) / line, 1); };
  const std::size_t closingRows = invoice.lines.empty() ? 2 : 1;

  PageWriter w(area, metrics);
  std::size_t next = 0;
  bool closed = false;
  while (!closed) {
    w.newPage();
    const bool first = w.pages().size() == 1;
    if (first) {
      w.text(0, area.width(), metrics.titleHeight,
             QStringLiteral("Invoice %1").arg(qs(invoice.number)), PrintFont::kTitle,
             Qt::AlignLeft);
      w.skip(metrics.titleHeight + line / 2);
      w.labeled("Name", invoice.name);
      w.labeled("Date", invoice.date);
      w.labeled("Amount", invoice.amount);
      w.skip(line);
    } else {
      // The two-argument arg fills both places in one pass, so a "%1" or "%2" inside the number
      // itself is not replaced.
      w.line(QStringLiteral("Invoice %1, %2 (continued)").arg(qs(invoice.number), qs(invoice.name)),
             PrintFont::kBold);
      w.skip(line / 2);
    }
    heading(w);
    auto room = static_cast<std::size_t>(rows(first ? firstTop : laterTop));
    for (; next < invoice.lines.size() && room > 0; ++next, --room) {
      const PrintedLine& l = invoice.lines[next];
      w.row({qs(l.sequence), qs(l.quantity), qs(l.description), qs(l.amount)}, PrintFont::kBody);
    }
    // The total needs a row of its own. If 41 line items fill a page of 41 rows, room is 0 here
    // and another page follows with just its top, the heading and the total.
    if (next == invoice.lines.size() && room >= closingRows) {
      if (invoice.lines.empty()) w.line("No line items", PrintFont::kBody);
      w.rule();
      w.row({"", "", "Total of the line items", qs(invoice.lineTotal)}, PrintFont::kBold);
      closed = true;
    }
  }
  const std::size_t count = w.pages().size();
  for (std::size_t i = 0; i < count; ++i)
    w.footer(i, QStringLiteral("Page %1 of %2").arg(i + 1).arg(count));
  return std::move(w.pages());
}

}  // namespace app::window
