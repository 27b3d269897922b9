/*
 * Builds the invoice form's description as a tree of plain specs: a form holding one page, and on
 * it the detail frame, the master object, the button box and the title. Small helpers fill in what
 * objects of a kind share, and invoiceFormSpec() adds what the tree refers to by index or name:
 * fonts, formats, the master-detail link and the tab order. Positions count from the parent's
 * corner, so moving an object carries its children along. The order of children matters too, since
 * a later one is drawn over an earlier one.
 */
#include "layout/invoice_layout.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/invoice_tables.h"

namespace layout {
namespace {

using host::form::FontSpec;
using host::form::FormatSpec;
using host::form::FormSpec;
using host::form::LinkSpec;
using host::form::ObjectClass;
using host::form::ObjectSpec;
using host::form::Rgb;

constexpr Rgb kSilver{192, 192, 192};
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kNavy{0, 0, 128};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

constexpr int kBodyFont = 0;
constexpr int kTitleFont = 1;

// Fields refer to a format by these names and the formats list in invoiceFormSpec() is keyed by
// them, so both sides must use the same constants. kAsStored has no entry in that list.
constexpr const char* kIntegerFormat = "Integer";
constexpr const char* kNumberFormat = "Windows #";
constexpr const char* kCurrencyFormat = "Windows $";
constexpr const char* kDateFormat = "standard";
constexpr const char* kAsStored = "";

ObjectSpec object(std::string name, ObjectClass cls, int x, int y, int w, int h,
                  std::vector<ObjectSpec> children = {}) {
  // Only name, class, geometry and children are set here; whatever a caller does not add keeps the
  // default of ObjectSpec.
  ObjectSpec spec;
  spec.name = std::move(name);
  spec.cls = cls;
  spec.x = x;
  spec.y = y;
  spec.w = w;
  spec.h = h;
  spec.children = std::move(children);
  return spec;
}

// Headings, labels and captions: no fill.
ObjectSpec text(std::string name, int x, int y, int w, int h, std::string shown, Rgb color) {
  ObjectSpec spec = object(std::move(name), ObjectClass::kText, x, y, w, h);
  spec.text = std::move(shown);
  spec.textColor = color;
  return spec;
}

// Every field has no fill and a black frame; a labeled field holds its edit region and label.
ObjectSpec field(std::string name, int x, int y, int w, int h, std::string tableField,
                 std::string format, Rgb color, std::vector<ObjectSpec> children = {}) {
  ObjectSpec spec = object(std::move(name), ObjectClass::kField, x, y, w, h, std::move(children));
  spec.field = std::move(tableField);
  spec.format = std::move(format);
  spec.textColor = color;
  spec.frameColor = kBlack;
  return spec;
}

ObjectSpec editRegion(std::string name, int x, int y, int w, int h, std::optional<Rgb> fill,
                      Rgb frame) {
  // With std::nullopt for `fill` the region is left without one, as the read-only invoice number
  // uses it.
  ObjectSpec spec = object(std::move(name), ObjectClass::kEditRegion, x, y, w, h);
  spec.fill = fill;
  spec.frameColor = frame;
  return spec;
}

// Every button is a 1440 x 360 push button with its caption as a text of its own.
ObjectSpec button(std::string name, int x, int y, ObjectSpec caption) {
  // Captions are centred by hand within the 1440 width: "Commit" is 675 wide, and (1440 - 675) / 2
  // gives its x of 382. A caption of another width needs a new x.
  return object(std::move(name), ObjectClass::kButton, x, y, 1440, 360, {std::move(caption)});
}

ObjectSpec dataObject(std::string name, ObjectClass cls, std::string_view table,
                      std::string recordName, int x, int y, int w, int h,
                      std::vector<ObjectSpec> children) {
  ObjectSpec spec = object(std::move(name), cls, x, y, w, h, std::move(children));
  spec.table = std::string(table);
  spec.recordName = std::move(recordName);
  spec.frameColor = kBlack;
  return spec;
}

ObjectSpec detailFrame() {
  // Headings and fields share their x and width column by column, so a change to one row must be
  // made in the other. Columns stand 105 apart: Sequence ends at 105 + 871 = 976 and Quantity
  // starts at 1081. The record starts at y 391, just where the header of that height ends.
  return dataObject(
      "Detail", ObjectClass::kTableFrame, data::kDetailTable, "line item", 270, 1440, 7665, 3365,
      {
          object("DetailHeader", ObjectClass::kHeader, 0, 0, 7395, 391,
                 {
                     text("SequenceHeading", 105, 75, 871, 240, "Sequence", kGrey),
                     text("QuantityHeading", 1081, 75, 1290, 240, "Quantity", kBlack),
                     text("DescriptionHeading", 2476, 75, 3420, 240, "Description", kBlack),
                     text("AmountHeading", 6001, 75, 1290, 240, "Amount", kBlack),
                 }),
          object("DetailRecord", ObjectClass::kRecord, 0, 391, 7395, 255,
                 {
                     field("SequenceNumber", 105, 0, 871, 241, "SequenceNumber", kIntegerFormat,
                           kGrey),
                     field("Quantity", 1081, 0, 1290, 241, "Quantity", kNumberFormat, kBlack),
                     field("Description", 2476, 0, 3420, 241, "Description", kAsStored, kBlack),
                     field("Amount", 6001, 0, 1290, 241, "Amount", kCurrencyFormat, kBlack),
                 }),
      });
}

ObjectSpec invoiceNumberField() {
  ObjectSpec spec =
      field("InvoiceNumber", 60, 75, 2535, 342, "InvoiceNumber", kAsStored, kBlack,
            {
                editRegion("InvoiceNumberEditRegion", 1200, 21, 1320, 300, std::nullopt, kGrey),
                text("InvoiceNumberLabel", 15, 21, 1170, 240, "InvoiceNum : ", kGrey),
            });
  // The number is shown but not edited, which its grey frame and label and the missing white fill
  // also tell the user.
  spec.readOnly = true;
  return spec;
}

// The stored order inside MasterRecord is not the screen order (top to bottom: InvoiceNumber,
// Name, then Amount and Date); the tab order follows the screen.
ObjectSpec masterObject() {
  // The record is inset by 15 at the sides and 45 at top and bottom: 4665 + 2 * 15 = 4695 and 1125
  // + 2 * 45 = 1215. The edit regions of InvoiceNumber, Name and Amount line up, each at 60 + 1200
  // = 1260 within the record.
  return dataObject(
      "Master", ObjectClass::kMultirecord, data::kMasterTable, "invoice", 270, 135, 4695, 1215,
      {
          object("MasterRecord", ObjectClass::kRecord, 15, 45, 4665, 1125,
                 {
                     field("Amount", 60, 705, 2535, 342, "Amount", kCurrencyFormat, kBlack,
                           {
                               editRegion("AmountEditRegion", 1200, 21, 1320, 300, kWhite, kBlack),
                               text("AmountLabel", 15, 21, 855, 240, "Amount : ", kBlack),
                           }),
                     field("Name", 60, 390, 4380, 336, "Name", kAsStored, kBlack,
                           {
                               editRegion("NameEditRegion", 1200, 18, 3150, 300, kWhite, kBlack),
                               text("NameLabel", 15, 18, 690, 240, "Name : ", kBlack),
                           }),
                     invoiceNumberField(),
                     field("Date", 2775, 675, 1650, 390, "Date", kDateFormat, kBlack,
                           {
                               editRegion("DateEditRegion", 585, 45, 1050, 300, kWhite, kBlack),
                               text("DateLabel", 15, 45, 585, 240, "Date : ", kBlack),
                           }),
                 }),
      });
}

ObjectSpec buttonBox() {
  // Buttons are stacked without a gap, their y rising by the button height of 360: 150, 510, 870.
  // The last ends at 1230, within the box's 1350.
  ObjectSpec box =
      object("ButtonBox", ObjectClass::kBox, 5490, 45, 1800, 1350,
             {
                 button("CommitButton", 195, 150,
                        text("CommitCaption", 382, 60, 675, 240, "Commit", kBlack)),
                 button("RollBackButton", 195, 510,
                        text("RollBackCaption", 345, 60, 750, 240, "Rollback", kBlack)),
                 button("DeleteButton", 195, 870,
                        text("DeleteCaption", 442, 60, 555, 240, "Delete", kBlack)),
             });
  box.frameColor = kBlack;
  return box;
}

// Stored after the box so that its silver fill hides the box's top edge behind the word.
ObjectSpec invoiceTitle() {
  ObjectSpec title = text("InvoiceTitle", 5580, 0, 570, 165, "Invoice", kNavy);
  // The title covers y 0 to 165 and the box's top edge lies at 45, so the fill interrupts the
  // line. It has to match the page's fill, or the title shows as a patch.
  title.fill = kSilver;
  title.font = kTitleFont;
  return title;
}

ObjectSpec page() {
  // The page has the same size as the form that holds it; change both together.
  ObjectSpec spec = object(std::string(kInvoicePageName), ObjectClass::kPage, 0, 0, 8145, 4995,
                           {detailFrame(), masterObject(), buttonBox(), invoiceTitle()});
  spec.fill = kSilver;
  return spec;
}

}  // namespace

FormSpec invoiceFormSpec() {
  FormSpec spec;
  spec.form = object(std::string(kInvoiceFormName), ObjectClass::kForm, 0, 0, 8145, 4995, {page()});

  static_assert(kBodyFont == 0 && kTitleFont == 1, "fonts are listed by index");
  // Position in this list is the font's index: entry 0 is the body font at 200 twips, which is 10
  // points, and entry 1 the bold title font at 140, which is 7. Inserting an entry ahead of them
  // would change the font of objects that use these indexes.
  spec.fonts = {
      FontSpec{.face = "Arial", .family = "sans-serif", .sizeTwips = 200, .weight = 400},
      FontSpec{.face = "Arial", .family = "sans-serif", .sizeTwips = 140, .weight = 700},
  };

  // The name inside N(...) repeats the key of each entry, so keep the two alike when renaming a
  // format.
  spec.formats = {
      {kIntegerFormat, "N(Integer),S-"},
      {kNumberFormat, "N(Windows #),W.W,ENWDWLW"},
      {kCurrencyFormat, "N(Windows $),W.$,E$WNWDWLWPW,S+W-W"},
      {kDateFormat, "N(standard),DM3O(%D-%M-%Y)"},
  };

  LinkSpec link;
  link.masterTable = std::string(data::kMasterTable);
  link.detailTable = std::string(data::kDetailTable);
  // Line items are tied to their invoice by InvoiceNumber in both tables. The detail frame has no
  // column for it, so the link is the one place where the form names the detail table's field.
  link.masterFields = {"InvoiceNumber"};
  link.detailFields = {"InvoiceNumber"};
  link.detailIndex = std::string(data::kInvoiceSequenceIndex);
  spec.links = {std::move(link)};

  spec.windowX = 288;
  spec.windowY = 360;
  spec.windowW = 8928;
  spec.windowH = 5040;

  // Each entry joins the name of a data object and of a field in it, leaving out the record
  // between them, so renaming either object means changing it here. Master.InvoiceNumber, which is
  // read-only, and Detail.SequenceNumber are not among the stops.
  spec.tabOrder = {"Master.Name",     "Master.Amount",      "Master.Date",
                   "Detail.Quantity", "Detail.Description", "Detail.Amount"};
  return spec;
}

}  // namespace layout
