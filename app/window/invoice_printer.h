#pragma once
// An invoice on paper or in a PDF file: number, name, date and amount at the top, then every
// line item in a table whose heading repeats on each page.

#include <QString>

#include "app/window/printed_invoice.h"

class QPagedPaintDevice;

namespace app::window {

// Lays the invoice out on `device` (a printer or a PDF writer), from its first page on,
// adding pages as the lines need them. False when the device cannot be painted on.
bool printInvoice(QPagedPaintDevice& device, const PrintedInvoice& invoice);

// Writes the invoice as a PDF file at `path` (A4). False when it cannot be written.
bool exportInvoicePdf(const PrintedInvoice& invoice, const QString& path);

}  // namespace app::window
