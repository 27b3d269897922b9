#pragma once
// An invoice on paper or in a PDF file: number, name, date and amount at the top, then every
// line item in a table whose heading repeats on each page.

#include <QImage>
#include <QString>
#include <vector>

#include "app/window/printed_invoice.h"

class QPagedPaintDevice;

namespace app::window {

// The invoice's page layout on any device: margins of 20 mm, or the device's own least
// margins where they are wider (a printer that cannot print so near the edge).
void useInvoicePageLayout(QPagedPaintDevice& device);

// Lays the invoice out on `device` (a printer or a PDF writer) in the invoice's page layout,
// from its first page on, adding pages as the lines need them: each page after the first
// repeats the invoice's number and name and the lines' heading, a page breaks only between
// line items, the lines' total follows the last, and each page is numbered "Page 1 of 2".
// False when the device cannot be painted on.
bool printInvoice(QPagedPaintDevice& device, const PrintedInvoice& invoice);

// The pages printInvoice makes on A4 paper, drawn as images at `dpi` (the whole sheet,
// margins included), for a picture of the printout.
std::vector<QImage> renderInvoicePages(const PrintedInvoice& invoice, int dpi);

// Writes the invoice as a PDF file at `path` (A4). False when it cannot be written.
bool exportInvoicePdf(const PrintedInvoice& invoice, const QString& path);

}  // namespace app::window
