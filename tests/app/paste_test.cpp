// What a paste of the clipboard's text enters: the spreadsheet's rows as line items of the
// invoice shown, in the columns given or named, and where it stops; one cell, or text pasted
// outside the table frame, typed into the field.

#include "app/clerk/paste.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/entity/invoice_fixture.h"

namespace {

using testsupport::InvoiceFixture;

// The second demo invoice, with its two line items.
const std::string kBakker = "000000000005";
const std::vector<std::string> kBakkerLines = {"1 4 Oak shelf 236", "2 8 Shelf bracket 27.2"};

std::vector<std::string> withBakkers(std::vector<std::string> added) {
  std::vector<std::string> lines = kBakkerLines;
  lines.insert(lines.end(), added.begin(), added.end());
  return lines;
}

TEST(PasteTest, RowsBecomeLineItemsOrStopAtTheRowRefused) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> lines;  // the invoice's line items after the paste
    const char* status;
  };
  const Case cases[] = {
      {"no line break after the last row", "3\tPine board\t12.50",
       withBakkers({"3 3 Pine board 12.5"}), "Pasted 1 line item"},
      {"rows ended by CR LF, thousands and currency as typed", "1\tA\t1,000.00\r\n2\tB\t$2\r\n",
       withBakkers({"3 1 A 1000", "4 2 B 2"}), "Pasted 2 line items"},
      {"a header naming some columns in its own order", "AMOUNT\tquantity\n3.5\t2\n",
       withBakkers({"3 2  3.5"}), "Pasted 1 line item"},
      {"a quoted cell", "1\t\"5\"\" pipe\"\t2.00\n", withBakkers({"3 1 5\" pipe 2"}),
       "Pasted 1 line item"},
      {"a cell beyond the columns", "1\tA\t1.00\n1\tB\t1.00\tmore\n", withBakkers({"3 1 A 1"}),
       "Pasted 1 line item; row 2 was refused: it has a cell beyond Quantity, Description and "
       "Amount"},
      {"a quantity that is no number", "2\tA\t1.00\nx\tB\t2.00\n3\tC\t3.00\n",
       withBakkers({"3 2 A 1"}),
       "Pasted 1 line item; row 2 was refused: Field Quantity: \"x\" is not a number"},
      {"no quantity", "\tA\t1.00\n", kBakkerLines,
       "Pasted 0 line items; row 1 was refused: Please fill in quantity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InvoiceFixture f;
    auto alice = f.clerk("alice");
    alice->key(host::form::VK_NEXT);
    alice->key(host::form::VK_F4);
    clerk::paste(alice->form(), c.text);
    EXPECT_EQ(f.lines(*alice, kBakker), c.lines);
    EXPECT_EQ(alice->dialogs().statusLine.rfind(c.status, 0), 0u) << alice->dialogs().statusLine;
  }
}

// Outside the table frame, or as one cell, the text's first line is typed into the field.
TEST(PasteTest, OneCellOrAMasterFieldTakesTheFirstLineTyped) {
  InvoiceFixture f;
  auto alice = f.clerk("alice");
  alice->click("Master.Name");
  clerk::paste(alice->form(), "Tools\tand\nmore\n");
  EXPECT_EQ(alice->shown("Master.Name"), "Acme HardwareToolsand");
  alice->key(host::form::VK_F4);
  alice->click("Detail.Description", 0);
  clerk::paste(alice->form(), " XL\n");
  EXPECT_EQ(alice->shown("Detail.Description"), "Claw hammer XL");
  EXPECT_EQ(f.count(*alice, "DETAIL.DB"), 6) << "no line item added";
}

}  // namespace
