// What File > Print and File > Export PDF put on paper: the stored invoice shown, with every
// one of its line items, not only those the table frame has on screen.

#include "app/window/printed_invoice.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPdfWriter>
#include <QPrinter>

#include "app/window/invoice_pages.h"
#include "app/window/invoice_printer.h"
#include "host/form/editor.h"
#include "host/form/host_constants.h"
#include "tests/app/window/window_fixture.h"
#include "tests/support/assert_ok.h"
#include "tests/support/temp_dir.h"

namespace {

using app::window::PrintedInvoice;
using app::window::readShownInvoice;
using windowtest::DemoForm;

TEST(PrintedInvoice, HoldsTheMasterFieldsAndEveryLineAsTheFormShowsThem) {
  DemoForm f;
  windowtest::addLines(f.dataDir(), "000000000001", 14, 4);  // 17 lines; 11 fit on screen
  f.editor().refresh();
  ASSERT_OK_AND_ASSIGN(const PrintedInvoice invoice, readShownInvoice(f.form()));
  EXPECT_EQ(invoice.number, "000000000001");
  EXPECT_EQ(invoice.name, "Acme Hardware");
  EXPECT_EQ(invoice.amount, "$93.15");
  EXPECT_EQ(invoice.date, "13-12-2026");  // nine days before the fixture's 22 December 2026
  ASSERT_EQ(invoice.lines.size(), 17u);
  EXPECT_EQ(invoice.lines[0].sequence, "1");
  EXPECT_EQ(invoice.lines[0].quantity, "2.00");
  EXPECT_EQ(invoice.lines[0].description, "Claw hammer");
  EXPECT_EQ(invoice.lines[0].amount, "$31.90");
  // Index 3 is the first added line: sequence "4", described "Extra 4". The last, index 16, is
  // "Extra 17".
  for (std::size_t i = 3; i < invoice.lines.size(); ++i) {
    EXPECT_EQ(invoice.lines[i].sequence, std::to_string(i + 1));
    EXPECT_EQ(invoice.lines[i].description, "Extra " + std::to_string(i + 1));
    EXPECT_EQ(invoice.lines[i].amount, "");
  }
  // $31.90 + $42.50 + $18.75; the added lines have no amount.
  EXPECT_EQ(invoice.lineTotal, "$93.15");
}

// Lines without an amount must leave the total as it was, so the same $93.15 is expected before
// and after two of them are added.
TEST(PrintedInvoice, AddsUpTheLineItemsAmounts) {
  DemoForm f;
  ASSERT_OK_AND_ASSIGN(PrintedInvoice invoice, readShownInvoice(f.form()));
  EXPECT_EQ(invoice.lineTotal, "$93.15");                   // $31.90 + $42.50 + $18.75
  windowtest::addLines(f.dataDir(), "000000000001", 2, 4);  // two lines without an amount
  f.editor().refresh();
  ASSERT_OK_AND_ASSIGN(invoice, readShownInvoice(f.form()));
  EXPECT_EQ(invoice.lineTotal, "$93.15");
}

// The typed letter is on screen but not yet stored. The assert on "Acme HardwareX" proves that the
// edit took place, as otherwise the stored name would match for the wrong reason. Reading the
// invoice must also leave no error behind in the clerk's session.
TEST(PrintedInvoice, PrintsWhatIsStoredNotWhatIsBeingTyped) {
  DemoForm f;
  host::form::Editor& e = f.editor();
  e.pressKey({host::form::VK_F9, "", false, false, false});
  e.click(f.object("Master.Name"), std::nullopt);
  e.pressKey({'X', "X", false, false, false});
  ASSERT_EQ(f.shown("Master.Name"), "Acme HardwareX");
  ASSERT_OK_AND_ASSIGN(const PrintedInvoice invoice, readShownInvoice(f.form()));
  EXPECT_EQ(invoice.name, "Acme Hardware");
  EXPECT_TRUE(f.form().session().errors().empty());
}

// With empty tables there is no record to read. The caller learns this from the returned status
// alone, and the session's own error list stays empty.
TEST(PrintedInvoice, NothingToPrintWithoutAStoredInvoice) {
  DemoForm f(/*demo=*/false);
  const host::Status s = readShownInvoice(f.form()).status();
  EXPECT_EQ(s.code(), host::kNoCurrentRecord);
  EXPECT_TRUE(f.form().session().errors().empty());
}

// Counts the page objects by searching the raw bytes of the PDF. The search text is 11 characters
// long and also matches the start of "/Type /Pages", the node that groups the pages, so a match
// followed by "s" adds nothing. This works only while those objects stand uncompressed in the
// file, with a single space between the two names.
int countPages(const QByteArray& pdf) {
  int pages = 0;
  for (qsizetype at = pdf.indexOf("/Type /Page"); at >= 0; at = pdf.indexOf("/Type /Page", at + 1))
    pages += pdf.mid(at + 11, 1) == "s" ? 0 : 1;
  return pages;
}

TEST(PrintedInvoice, PdfExportAddsPagesAsTheLinesNeedThem) {
  testsupport::TempDir dir;
  PrintedInvoice invoice{"000000000007", "Harbour Cafe", "22-12-2026", "$10.00", {}, "$10.00"};
  struct Case {
    int lines;
    int pages;
  };
  // An invoice without lines still gives one page, and 120 lines run on to a third.
  for (const Case c : {Case{0, 1}, Case{3, 1}, Case{120, 3}}) {
    invoice.lines.assign(static_cast<std::size_t>(c.lines), {"1", "1.00", "Coffee", "$1.00"});
    const QString path = QString::fromStdString(dir.sub("invoice.pdf"));
    ASSERT_TRUE(app::window::exportInvoicePdf(invoice, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF")) << c.lines;
    EXPECT_EQ(countPages(pdf), c.pages) << c.lines << " lines";
  }
  // A file that cannot be created, here because its directory does not exist, is reported by the
  // return value.
  EXPECT_FALSE(
      app::window::exportInvoicePdf(invoice, QString::fromStdString(dir.sub("no/such/dir/x.pdf"))));
}

// Every text of a page, top to bottom.
std::vector<std::string> textsOf(const app::window::PrintedPage& page) {
  std::vector<std::string> texts;
  for (const app::window::PrintedText& t : page.texts) texts.push_back(t.text.toStdString());
  return texts;
}

// Compares whole texts, not parts of them. The first page's heading "Invoice 000000000007" is
// therefore not found in a later page's "Invoice 000000000007, Harbour Cafe (continued)", which
// lets the test tell the two headings apart.
bool has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(PrintedPages, WholeLineItemsUnderAHeadingOnEveryPageThenTheTotalAndPageNumbers) {
  const app::window::PrintMetrics metrics{10, 20};
  struct Case {
    int lines;
    int height;  // of the area within the margins
    std::size_t pages;
  };
  // 300 high, the first page has rows for 20 line items or the total, each later one for 25;
  // 120 high, for 2 and 7.
  for (const Case c : {Case{0, 300, 1}, Case{19, 300, 1}, Case{20, 300, 2}, Case{44, 300, 2},
                       Case{45, 300, 3}, Case{5, 120, 2}}) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines on pages " + std::to_string(c.height) + " high");
    // The total, $3.00, differs on purpose from the invoice's $10.00 and each line's $1.00, so
    // finding "$3.00" on a page means finding the total.
    PrintedInvoice invoice{"000000000007", "Harbour Cafe", "22-12-2026", "$10.00", {}, "$3.00"};
    for (int i = 1; i <= c.lines; ++i)
      invoice.lines.push_back({std::to_string(i), "1.00", "Item " + std::to_string(i), "$1.00"});
    const auto pages = app::window::layOutInvoice(invoice, QSize(500, c.height), metrics);
    ASSERT_EQ(pages.size(), c.pages);
    // Runs on across the pages, so a line item dropped, repeated or out of order at a page break
    // shows up as a mismatch.
    int nextLine = 1;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      const std::vector<std::string> texts = textsOf(pages[p]);
      EXPECT_TRUE(has(texts, "Sequence") && has(texts, "Description")) << "page " << p + 1;
      EXPECT_EQ(has(texts, "Invoice 000000000007"), p == 0);
      EXPECT_EQ(has(texts, "Invoice 000000000007, Harbour Cafe (continued)"), p > 0);
      EXPECT_EQ(texts.back(), "Page " + std::to_string(p + 1) + " of " + std::to_string(c.pages));
      const bool last = p + 1 == pages.size();
      EXPECT_EQ(has(texts, "Total of the line items") && has(texts, "$3.00"), last);
      for (const app::window::PrintedText& t : pages[p].texts) {
        EXPECT_LE(t.box.bottom(), c.height) << t.text.toStdString();
        if (t.text.startsWith("Item ")) {
          EXPECT_EQ(t.text.toStdString(), "Item " + std::to_string(nextLine));
          ++nextLine;
        }
      }
    }
    EXPECT_EQ(nextLine, c.lines + 1);  // each line item once, in order
    EXPECT_EQ(has(textsOf(pages.back()), "No line items"), c.lines == 0);
  }
}

TEST(PrintedPages, PrinterAndPdfHaveTheSameMarginsWithinWhatThePrinterReaches) {
  // On each side the larger of 20 mm and the printer's own minimum wins. In the order left, top,
  // right, bottom, minimums of 25, 3.4, 0 and 30 give 25, 20, 20 and 30.
  EXPECT_EQ(app::window::invoiceMargins(QMarginsF()), QMarginsF(20, 20, 20, 20));
  EXPECT_EQ(app::window::invoiceMargins(QMarginsF(25, 3.4, 0, 30)), QMarginsF(25, 20, 20, 30));

  testsupport::TempDir dir;
  PrintedInvoice invoice{"000000000007", "Harbour Cafe", "22-12-2026", "$10.00", {}, "$0.00"};
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir.sub("printed.pdf")));
  ASSERT_TRUE(app::window::printInvoice(printer, invoice));
  EXPECT_EQ(printer.pageLayout().margins(QPageLayout::Millimeter), QMarginsF(20, 20, 20, 20));
}

TEST(PrintedInvoice, PrinterAndPdfFileShareOnePageLayout) {
  testsupport::TempDir dir;
  const PrintedInvoice invoice{
      "000000000007", "Harbour Cafe", "22-12-2026", "$1.00", {{"1", "1.00", "Coffee", "$1.00"}},
      "$1.00"};
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir.sub("printed.pdf")));
  QPdfWriter writer(QString::fromStdString(dir.sub("exported.pdf")));
  // Both devices are handled through their common base class, so the same call and the same checks
  // apply to the printer and to the PDF file.
  QPagedPaintDevice* devices[] = {&printer, &writer};
  for (QPagedPaintDevice* device : devices) {
    ASSERT_TRUE(app::window::printInvoice(*device, invoice));
    const QMarginsF margins = device->pageLayout().margins(QPageLayout::Millimeter);
    EXPECT_NEAR(margins.left(), 20, 0.1);
    EXPECT_NEAR(margins.top(), 20, 0.1);
    EXPECT_NEAR(margins.right(), 20, 0.1);
    EXPECT_NEAR(margins.bottom(), 20, 0.1);
  }
}

// Ink in a strip of a page: rows `top`..`bottom` in millimetres from the sheet's top edge.
bool inkBetween(const QImage& page, double topMm, double bottomMm) {
  // Takes the image as a whole A4 sheet, 297 mm high, so positions in millimetres hold at whatever
  // resolution the page was rendered. The row at `bottomMm` is not searched, and only pixels
  // darker than mid-grey count, which passes over the faint edges of smoothed text.
  const double perMm = page.height() / 297.0;
  for (int y = static_cast<int>(topMm * perMm); y < static_cast<int>(bottomMm * perMm); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (qGray(page.pixel(x, y)) < 128) return true;
  return false;
}

TEST(PrintedInvoice, PagesAreNumberedAndTheHeaderRepeats) {
  testsupport::TempDir dir;
  PrintedInvoice invoice{"000000000007", "Harbour Cafe", "22-12-2026", "$10.00", {}, "$60.00"};
  invoice.lines.assign(60, {"1", "1.00", "Coffee", "$1.00"});
  const std::vector<QImage> pages = app::window::renderInvoicePages(invoice, 100);
  ASSERT_EQ(pages.size(), 2u);
  // The same pages as the PDF file has.
  const QString path = QString::fromStdString(dir.sub("invoice.pdf"));
  ASSERT_TRUE(app::window::exportInvoicePdf(invoice, path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(countPages(file.readAll()), 2);
  for (const QImage& page : pages) {
    // Nothing in the 20 mm margins; the page number on the last line above the bottom one.
    EXPECT_FALSE(inkBetween(page, 0, 19.5));
    // The bottom margin begins at 297 - 20 = 277 mm. Half a millimetre is left unchecked here, as
    // at the top margin, to allow for rounding to whole pixel rows.
    EXPECT_FALSE(inkBetween(page, 277.5, 297));
    EXPECT_TRUE(inkBetween(page, 270, 277));
    // The second page starts again with the invoice and the lines' heading.
    EXPECT_TRUE(inkBetween(page, 20, 30));
  }
  // "Page 1 of 2" and "Page 2 of 2" differ.
  const double perMm = pages[0].height() / 297.0;
  // The strip from 270 to 277 mm, where the page number stands. Only this part is compared,
  // because the pages differ elsewhere anyway and that would hide two equal footers.
  const QRect footer(0, static_cast<int>(270 * perMm), pages[0].width(),
                     static_cast<int>(7 * perMm));
  EXPECT_NE(pages[0].copy(footer), pages[1].copy(footer));
}

}  // namespace
