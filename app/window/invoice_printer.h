#pragma once
// An invoice on paper or in a PDF file, laid out alike for both: number, name, date and amount
// at the top, then every line item in a table whose heading repeats on each page.

#include <QImage>
#include <QMarginsF>
#include <QString>
#include <vector>

#include "app/window/printed_invoice.h"

class QPagedPaintDevice;

namespace app::window {

// The margins of a printed invoice, in millimetres: 20 on every side, or the printer's
// `minimum` where that is more.
QMarginsF invoiceMargins(const QMarginsF& minimum);

// Gives `device` the invoice's margins, keeping its paper.
void setInvoicePageLayout(QPagedPaintDevice& device);

// Lays the invoice out on `device` (a printer or a PDF writer) with the invoice's margins, from
// its first page on: as many whole line items on each page as fit, the table's heading on
// every page, the total of the line items after the last, and "Page N of M" at each page's
// foot. False when the device cannot be painted on.
bool printInvoice(QPagedPaintDevice& device, const PrintedInvoice& invoice);

// The pages printInvoice makes on A4 paper, drawn as images at `dpi` (the whole sheet,
// margins included), for a picture of the printout.
std::vector<QImage> renderInvoicePages(const PrintedInvoice& invoice, int dpi);

// Writes the invoice as a PDF file at `path` (A4). False when it cannot be written.
bool exportInvoicePdf(const PrintedInvoice& invoice, const QString& path);

}  // namespace app::window
