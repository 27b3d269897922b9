#pragma once
// A printed invoice laid out on pages, before anything is painted: number, name, date and
// amount at the top of the first page, then the line items in a table whose heading repeats
// on every page (after the first under the invoice's number and name), as many whole line items on
// each page as it has rows for (never one split between pages), the total of the line items in the
// row after the last, and "Page N of M" at each page's foot. The same layout goes to a printer and
// into a PDF file.

#include <QLine>
#include <QRect>
#include <QString>
#include <cstddef>
#include <vector>

#include "app/window/printed_invoice.h"

namespace app::window {

enum class PrintFont { kBody, kBold, kTitle };

struct PrintedText {
  QRect box;
  QString text;
  PrintFont font = PrintFont::kBody;
  int alignment = 0;  // Qt::Alignment flags
};

struct PrintedPage {
  std::vector<PrintedText> texts;
  std::vector<QLine> rules;
};

// Heights of a line of text and of the title, in the device's units.
struct PrintMetrics {
  int lineHeight = 0;
  int titleHeight = 0;
};

// The invoice on pages of `area` (the part within the margins, from 0,0). Always at least one
// page.
std::vector<PrintedPage> layOutInvoice(const PrintedInvoice& invoice, QSize area,
                                       PrintMetrics metrics);

}  // namespace app::window
