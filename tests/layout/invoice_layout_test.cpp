/*
 * Checks the invoice form's description, as built by layout::invoiceFormSpec(), against tables of
 * expected values: object tree, geometry, fonts, texts, colours, data binding, formats, link and
 * tab order. The tests read the tree in two ways: a depth-first walk that flattens it with names
 * and paths, or a lookup of one object by its path below the page, which itself scans that walk. A
 * separate search by bare name inside a container serves the tests on tab order and on repeated
 * names. The flattened entries point into the spec they came from, so that spec must outlive them;
 * the fixture holds one for the length of each test.
 */
#include "layout/invoice_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/invoice_tables.h"

namespace {

using host::form::className;
using host::form::FormSpec;
using host::form::ObjectSpec;
using host::form::Rgb;

// One object as met in a depth-first walk, with the name of its container and its path of
// names from the form ("InvoiceForm.Page1.Master.MasterRecord.Amount").
struct Placed {
  // Points into the walked FormSpec and owns nothing, so it dangles once that spec is destroyed or
  // its children are reallocated.
  const ObjectSpec* spec;
  // Empty for the form itself, which has no container.
  std::string container;
  std::string path;
};

// Appends the object before its children and takes the children in stored order, so `out` ends up
// in the order the expected tree is written in. The new path is handed down as the prefix: under
// "InvoiceForm.Page1", a child "Master" gets "InvoiceForm.Page1.Master".
void walk(const ObjectSpec& spec, const std::string& container, const std::string& prefix,
          std::vector<Placed>& out) {
  // An empty prefix marks the root, which must not get a leading dot or no path built from the
  // form's name would match.
  std::string path = prefix.empty() ? spec.name : prefix + "." + spec.name;
  out.push_back({&spec, container, path});
  for (const ObjectSpec& child : spec.children) walk(child, spec.name, path, out);
}

// Pass a spec that outlives the result: a temporary would leave each `spec` pointer dangling when
// the full expression ends.
std::vector<Placed> depthFirst(const FormSpec& form) {
  std::vector<Placed> out;
  walk(form.form, "", "", out);
  return out;
}

// The object at a full path of names below the page, e.g. "Master.MasterRecord.Amount".
const ObjectSpec* at(const FormSpec& form, std::string_view pathBelowPage) {
  // The names of the form and page are put in front here, so callers neither repeat them nor can
  // reach the form or the page themselves through this lookup.
  std::string wanted = std::string(layout::kInvoiceFormName) + "." +
                       std::string(layout::kInvoicePageName) + "." + std::string(pathBelowPage);
  // Rebuilds the walk on each call and returns the first exact match. The returned pointer stays
  // good after the temporary vector is gone, because it points into `form`.
  for (const Placed& placed : depthFirst(form)) {
    if (placed.path == wanted) return placed.spec;
  }
  return nullptr;
}

// The objects named `name` anywhere inside `container`.
std::vector<const ObjectSpec*> named(const ObjectSpec& container, std::string_view name) {
  // Exact names at any depth, with a match listed before matches beneath it. The container's own
  // name is not tested, and a matching child is still searched inside. In "Master", the name
  // "Amount" finds the field one level down in MasterRecord but not its child "AmountLabel".
  std::vector<const ObjectSpec*> found;
  for (const ObjectSpec& child : container.children) {
    if (child.name == name) found.push_back(&child);
    for (const ObjectSpec* inner : named(child, name)) found.push_back(inner);
  }
  return found;
}

class InvoiceLayoutTest : public ::testing::Test {
 protected:
  // Throws instead of using ASSERT_*, which returns without a value and so does not compile in a
  // function that returns a reference. GoogleTest reports the exception as a failure of the
  // running test, and the message carries the missing path.
  const ObjectSpec& object(std::string_view pathBelowPage) {
    const ObjectSpec* spec = at(form_, pathBelowPage);
    if (spec == nullptr) throw std::runtime_error("no object " + std::string(pathBelowPage));
    return *spec;
  }

  // GoogleTest constructs a new fixture for each test, so each one gets a freshly built spec, and
  // references from object() hold until that test ends.
  FormSpec form_ = layout::invoiceFormSpec();
};

// One expected object, with its class spelled as className() gives it. Position is relative to the
// container, not the page: CommitCaption at x 382 lies inside a button 1440 wide.
struct TreeRow {
  std::string name, cls, container;
  int x, y, w, h;
};

TEST_F(InvoiceLayoutTest, ListsEveryObjectDepthFirstInStoredOrder) {
  const std::string form(layout::kInvoiceFormName);
  const std::string page(layout::kInvoicePageName);
  // Row order is part of the check: moving an object among its siblings fails here even if its
  // geometry is unchanged. A new object needs its row at the place where the walk meets it.
  const std::vector<TreeRow> expected = {
      {form, "Form", "", 0, 0, 8145, 4995},
      {page, "Page", form, 0, 0, 8145, 4995},
      {"Detail", "TableFrame", page, 270, 1440, 7665, 3365},
      {"DetailHeader", "Header", "Detail", 0, 0, 7395, 391},
      {"SequenceHeading", "Text", "DetailHeader", 105, 75, 871, 240},
      {"QuantityHeading", "Text", "DetailHeader", 1081, 75, 1290, 240},
      {"DescriptionHeading", "Text", "DetailHeader", 2476, 75, 3420, 240},
      {"AmountHeading", "Text", "DetailHeader", 6001, 75, 1290, 240},
      {"DetailRecord", "Record", "Detail", 0, 391, 7395, 255},
      {"SequenceNumber", "Field", "DetailRecord", 105, 0, 871, 241},
      {"Quantity", "Field", "DetailRecord", 1081, 0, 1290, 241},
      {"Description", "Field", "DetailRecord", 2476, 0, 3420, 241},
      {"Amount", "Field", "DetailRecord", 6001, 0, 1290, 241},
      {"Master", "Multirecord", page, 270, 135, 4695, 1215},
      {"MasterRecord", "Record", "Master", 15, 45, 4665, 1125},
      {"Amount", "Field", "MasterRecord", 60, 705, 2535, 342},
      {"AmountEditRegion", "EditRegion", "Amount", 1200, 21, 1320, 300},
      {"AmountLabel", "Text", "Amount", 15, 21, 855, 240},
      {"Name", "Field", "MasterRecord", 60, 390, 4380, 336},
      {"NameEditRegion", "EditRegion", "Name", 1200, 18, 3150, 300},
      {"NameLabel", "Text", "Name", 15, 18, 690, 240},
      {"InvoiceNumber", "Field", "MasterRecord", 60, 75, 2535, 342},
      {"InvoiceNumberEditRegion", "EditRegion", "InvoiceNumber", 1200, 21, 1320, 300},
      {"InvoiceNumberLabel", "Text", "InvoiceNumber", 15, 21, 1170, 240},
      {"Date", "Field", "MasterRecord", 2775, 675, 1650, 390},
      {"DateEditRegion", "EditRegion", "Date", 585, 45, 1050, 300},
      {"DateLabel", "Text", "Date", 15, 45, 585, 240},
      {"ButtonBox", "Box", page, 5490, 45, 1800, 1350},
      {"CommitButton", "Button", "ButtonBox", 195, 150, 1440, 360},
      {"CommitCaption", "Text", "CommitButton", 382, 60, 675, 240},
      {"RollBackButton", "Button", "ButtonBox", 195, 510, 1440, 360},
      {"RollBackCaption", "Text", "RollBackButton", 345, 60, 750, 240},
      {"DeleteButton", "Button", "ButtonBox", 195, 870, 1440, 360},
      {"DeleteCaption", "Text", "DeleteButton", 442, 60, 555, 240},
      {"InvoiceTitle", "Text", page, 5580, 0, 570, 165},
  };

  const std::vector<Placed> actual = depthFirst(form_);
  // Must stop the test on a mismatch, since the loop indexes `actual` by the row count of
  // `expected`.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TreeRow& row = expected[i];
    const ObjectSpec& spec = *actual[i].spec;
    // Names the row in each failure. The checks below don't stop the test, so one run shows all
    // the rows that differ.
    SCOPED_TRACE("row " + std::to_string(i) + " " + row.name);
    EXPECT_EQ(spec.name, row.name);
    EXPECT_EQ(className(spec.cls), row.cls);
    EXPECT_EQ(actual[i].container, row.container);
    EXPECT_EQ(spec.x, row.x);
    EXPECT_EQ(spec.y, row.y);
    EXPECT_EQ(spec.w, row.w);
    EXPECT_EQ(spec.h, row.h);
  }
}

// Sizes are in twips, twenty to the point: 200 is 10 point and 140 is 7 point. The order of the
// fonts matters because objects refer to them by index.
TEST_F(InvoiceLayoutTest, FormWindowAndFonts) {
  EXPECT_EQ(form_.windowX, 288);
  EXPECT_EQ(form_.windowY, 360);
  EXPECT_EQ(form_.windowW, 8928);
  EXPECT_EQ(form_.windowH, 5040);

  ASSERT_EQ(form_.fonts.size(), 2u);
  for (const auto& font : form_.fonts) {
    EXPECT_EQ(font.face, "Arial");
    EXPECT_EQ(font.family, "sans-serif");
  }
  EXPECT_EQ(form_.fonts[0].sizeTwips, 200);
  EXPECT_EQ(form_.fonts[0].weight, 400);
  EXPECT_EQ(form_.fonts[1].sizeTwips, 140);
  EXPECT_EQ(form_.fonts[1].weight, 700);

  for (const Placed& placed : depthFirst(form_)) {
    // The title alone uses the second, smaller and bolder font; a new object with any other name
    // is expected to use font 0.
    const int expectedFont = placed.spec->name == "InvoiceTitle" ? 1 : 0;
    EXPECT_EQ(placed.spec->font, expectedFont) << placed.path;
  }
}

constexpr Rgb kSilver{192, 192, 192};
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kNavy{0, 0, 128};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// An empty optional is itself an expectation: it equals only an unset colour, so a colour added to
// the spec where the row has `none` fails. Objects without a row are not compared.
struct AppearanceRow {
  std::string path;  // below the page
  std::string text;
  std::optional<Rgb> fill, textColor, frameColor;
};

// Labels keep the blank after their colon: "Name : " is seven characters.
TEST_F(InvoiceLayoutTest, TextsAndColours) {
  const std::nullopt_t none = std::nullopt;
  const std::vector<AppearanceRow> rows = {
      {"Detail", "", none, none, kBlack},
      {"Detail.DetailHeader.SequenceHeading", "Sequence", none, kGrey, none},
      {"Detail.DetailHeader.QuantityHeading", "Quantity", none, kBlack, none},
      {"Detail.DetailHeader.DescriptionHeading", "Description", none, kBlack, none},
      {"Detail.DetailHeader.AmountHeading", "Amount", none, kBlack, none},
      {"Detail.DetailRecord.SequenceNumber", "", none, kGrey, kBlack},
      {"Detail.DetailRecord.Quantity", "", none, kBlack, kBlack},
      {"Detail.DetailRecord.Description", "", none, kBlack, kBlack},
      {"Detail.DetailRecord.Amount", "", none, kBlack, kBlack},
      {"Master", "", none, none, kBlack},
      {"Master.MasterRecord.Amount", "", none, kBlack, kBlack},
      {"Master.MasterRecord.Amount.AmountEditRegion", "", kWhite, none, kBlack},
      {"Master.MasterRecord.Amount.AmountLabel", "Amount : ", none, kBlack, none},
      {"Master.MasterRecord.Name", "", none, kBlack, kBlack},
      {"Master.MasterRecord.Name.NameEditRegion", "", kWhite, none, kBlack},
      {"Master.MasterRecord.Name.NameLabel", "Name : ", none, kBlack, none},
      {"Master.MasterRecord.InvoiceNumber", "", none, kBlack, kBlack},
      {"Master.MasterRecord.InvoiceNumber.InvoiceNumberEditRegion", "", none, none, kGrey},
      {"Master.MasterRecord.InvoiceNumber.InvoiceNumberLabel", "InvoiceNum : ", none, kGrey, none},
      {"Master.MasterRecord.Date", "", none, kBlack, kBlack},
      {"Master.MasterRecord.Date.DateEditRegion", "", kWhite, none, kBlack},
      {"Master.MasterRecord.Date.DateLabel", "Date : ", none, kBlack, none},
      {"ButtonBox", "", none, none, kBlack},
      {"ButtonBox.CommitButton.CommitCaption", "Commit", none, kBlack, none},
      {"ButtonBox.RollBackButton.RollBackCaption", "Rollback", none, kBlack, none},
      {"ButtonBox.DeleteButton.DeleteCaption", "Delete", none, kBlack, none},
      {"InvoiceTitle", "Invoice", kSilver, kNavy, none},
  };
  for (const AppearanceRow& row : rows) {
    SCOPED_TRACE(row.path);
    const ObjectSpec& spec = object(row.path);
    EXPECT_EQ(spec.text, row.text);
    EXPECT_EQ(spec.fill, row.fill);
    EXPECT_EQ(spec.textColor, row.textColor);
    EXPECT_EQ(spec.frameColor, row.frameColor);
  }
  EXPECT_EQ(object("Master.MasterRecord.Name.NameLabel").text.size(), 7u);
  // The page lies above the paths object() accepts, so it is reached as the form's single child.
  // Its fill is the same silver as the title's.
  ASSERT_EQ(form_.form.children.size(), 1u);
  EXPECT_EQ(form_.form.children[0].fill, kSilver);
}

// The format names used in these rows are the four that FormatsAndLink expects to be defined. No
// test compares the two lists, so a renamed format has to be changed in both.
struct FieldRow {
  std::string path;
  std::string field, format;
  bool readOnly;
};

TEST_F(InvoiceLayoutTest, DataObjectsBindTheirTablesAndFieldsShowTheirFields) {
  EXPECT_EQ(object("Master").table, data::kMasterTable);
  EXPECT_EQ(object("Detail").table, data::kDetailTable);
  // Exempts the two data objects by name and requires an empty table on everything else, the
  // fields included.
  for (const Placed& placed : depthFirst(form_)) {
    if (placed.spec->name == "Master" || placed.spec->name == "Detail") continue;
    EXPECT_EQ(placed.spec->table, "") << placed.path << " is bound through its container";
  }

  const std::vector<FieldRow> fields = {
      {"Detail.DetailRecord.SequenceNumber", "SequenceNumber", "Integer", false},
      {"Detail.DetailRecord.Quantity", "Quantity", "Windows #", false},
      {"Detail.DetailRecord.Description", "Description", "", false},
      {"Detail.DetailRecord.Amount", "Amount", "Windows $", false},
      {"Master.MasterRecord.Amount", "Amount", "Windows $", false},
      {"Master.MasterRecord.Name", "Name", "", false},
      {"Master.MasterRecord.InvoiceNumber", "InvoiceNumber", "", true},
      {"Master.MasterRecord.Date", "Date", "standard", false},
  };
  // Counting the fields in the tree makes the table complete: a ninth field without a row fails
  // here, although the loop below would never look at it.
  std::size_t fieldCount = 0;
  for (const Placed& placed : depthFirst(form_)) {
    // The string_view makes this a comparison of characters, whatever string type className()
    // returns.
    if (className(placed.spec->cls) == std::string_view("Field")) ++fieldCount;
  }
  EXPECT_EQ(fieldCount, fields.size());
  for (const FieldRow& row : fields) {
    SCOPED_TRACE(row.path);
    const ObjectSpec& spec = object(row.path);
    EXPECT_EQ(spec.field, row.field);
    EXPECT_EQ(spec.format, row.format);
    EXPECT_EQ(spec.readOnly, row.readOnly);
  }
}

TEST_F(InvoiceLayoutTest, FormatsAndLink) {
  std::map<std::string, std::string> formats;
  // A repeated name overwrites its earlier entry, so the map alone would hide duplicates. Five
  // formats with one name repeated would still leave four keys; the size of the vector shows the
  // fifth.
  for (const auto& format : form_.formats) formats[format.name] = format.specification;
  EXPECT_EQ(form_.formats.size(), 4u) << "format names are unique";
  // std::map iterates in key order, not the form's order: capitals sort before small letters, so
  // "standard" comes last, and '#' comes before '$'.
  EXPECT_THAT(formats, ::testing::ElementsAre(
                           ::testing::Pair("Integer", "N(Integer),S-"),
                           ::testing::Pair("Windows #", "N(Windows #),W.W,ENWDWLW"),
                           ::testing::Pair("Windows $", "N(Windows $),W.$,E$WNWDWLWPW,S+W-W"),
                           ::testing::Pair("standard", "N(standard),DM3O(%D-%M-%Y)")));

  ASSERT_EQ(form_.links.size(), 1u);
  const auto& link = form_.links[0];
  EXPECT_EQ(link.masterTable, data::kMasterTable);
  EXPECT_EQ(link.detailTable, data::kDetailTable);
  EXPECT_THAT(link.masterFields, ::testing::ElementsAre("InvoiceNumber"));
  EXPECT_THAT(link.detailFields, ::testing::ElementsAre("InvoiceNumber"));
  EXPECT_EQ(link.detailIndex, data::kInvoiceSequenceIndex);
}

// Tab visits only fields the user fills in, and each entry names exactly one field inside its
// data object, the way the logic resolves names.
TEST_F(InvoiceLayoutTest, TabOrderVisitsTheTypedFieldsOfEachDataObject) {
  // The exact list also keeps out SequenceNumber, which the readOnly check below would let
  // through, as its flag is false.
  EXPECT_THAT(form_.tabOrder,
              ::testing::ElementsAre("Master.Name", "Master.Amount", "Master.Date",
                                     "Detail.Quantity", "Detail.Description", "Detail.Amount"));
  for (const std::string& entry : form_.tabOrder) {
    SCOPED_TRACE(entry);
    // "Master.Name" splits at index 6 into the data object "Master" and the field "Name". Without
    // a dot, the substr calls below would not give two separate names, hence the ASSERT.
    const std::size_t dot = entry.find('.');
    ASSERT_NE(dot, std::string::npos);
    const auto found = named(object(entry.substr(0, dot)), entry.substr(dot + 1));
    // Guards found[0] and rules out an ambiguous entry as well as a missing one.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(className(found[0]->cls), std::string_view("Field"));
    EXPECT_FALSE(found[0]->readOnly);
  }
}

// Counts names over the whole form first, then inside each data object. "Amount" is therefore
// ambiguous by itself but unique once the data object is given, which is what tab entries such as
// "Detail.Amount" rely on.
TEST_F(InvoiceLayoutTest, OnlyAmountNamesTwoObjectsOneInEachDataObject) {
  std::map<std::string, int> counts;
  for (const Placed& placed : depthFirst(form_)) ++counts[placed.spec->name];
  for (const auto& [name, count] : counts) {
    EXPECT_EQ(count, name == "Amount" ? 2 : 1) << name;
  }
  EXPECT_EQ(named(object("Master"), "Amount").size(), 1u);
  EXPECT_EQ(named(object("Detail"), "Amount").size(), 1u);
}

TEST_F(InvoiceLayoutTest, DetailRowsFillTheFrameBelowTheHeading) {
  const ObjectSpec& frame = object("Detail");
  const ObjectSpec& header = object("Detail.DetailHeader");
  const ObjectSpec& record = object("Detail.DetailRecord");
  EXPECT_EQ(record.y, header.h);
  // Integer division counts whole rows: (3365 - 391) / 255 is 2974 / 255, giving 11 with 169 twips
  // left over. A change to any of the three heights can alter the number of rows.
  EXPECT_EQ((frame.h - header.h) / record.h, 11);
}

// Each field ends 105 twips before its column's right edge, and its heading has its x and width.
TEST_F(InvoiceLayoutTest, DetailColumnsAlignFieldsAndHeadings) {
  // `to` is the column's right edge. For the first three columns it is also the x of the next
  // field.
  struct Column {
    std::string heading, field;
    int to;
  };
  const std::vector<Column> columns = {
      {"SequenceHeading", "SequenceNumber", 1081},
      {"QuantityHeading", "Quantity", 2476},
      {"DescriptionHeading", "Description", 6001},
      {"AmountHeading", "Amount", 7396},
  };
  for (const Column& column : columns) {
    SCOPED_TRACE(column.field);
    const ObjectSpec& field = object("Detail.DetailRecord." + column.field);
    const ObjectSpec& heading = object("Detail.DetailHeader." + column.heading);
    // For Quantity, 1081 + 1290 + 105 = 2476, where Description starts. For the last column, 6001
    // + 1290 + 105 = 7396, one more than the record's width of 7395.
    EXPECT_EQ(field.x + field.w + 105, column.to);
    EXPECT_EQ(heading.x, field.x);
    EXPECT_EQ(heading.w, field.w);
  }
}

TEST_F(InvoiceLayoutTest, ButtonsStackWithCentredCaptions) {
  const std::vector<std::string> buttons = {"CommitButton", "RollBackButton", "DeleteButton"};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(buttons[i]);
    const ObjectSpec& button = object("ButtonBox." + buttons[i]);
    // The first button has none above it to measure from. The step of 360 equals the button
    // height, so the buttons at 150, 510 and 870 touch without a gap.
    if (i > 0) {
      EXPECT_EQ(button.y - object("ButtonBox." + buttons[i - 1]).y, 360);
    }
    // The caption must be the button's single child, and the ASSERT keeps children[0] from being
    // read on an empty list. The tolerance of one twip below is needed when the spare width is
    // odd: Commit has 1440 - 675 = 765 to share, so 382 falls on the left and 383 on the right.
    ASSERT_EQ(button.children.size(), 1u);
    const ObjectSpec& caption = button.children[0];
    // Centred to the twip: the margins either side differ by at most one.
    EXPECT_LE(std::abs(2 * caption.x + caption.w - button.w), 1);
    EXPECT_LE(std::abs(2 * caption.y + caption.h - button.h), 1);
  }
}

TEST_F(InvoiceLayoutTest, TitleStraddlesTheBoxTopEdgeAndIsDrawnAfterIt) {
  const ObjectSpec& box = object("ButtonBox");
  const ObjectSpec& title = object("InvoiceTitle");
  // Both objects sit directly on the page, so their coordinates can be compared as they stand. The
  // title runs from y 0 to 165 and the box's top edge is at 45, inside that span.
  EXPECT_EQ(title.x - box.x, 90);
  EXPECT_LT(title.y, box.y);
  EXPECT_GT(title.y + title.h, box.y);

  // The title has to come after ButtonBox in the stored order for its silver fill to lie over the
  // box's edge; before it, the frame line would be drawn across the title.
  const auto& onPage = form_.form.children.at(0).children;
  std::vector<std::string> order;
  for (const ObjectSpec& child : onPage) order.push_back(child.name);
  EXPECT_THAT(order, ::testing::ElementsAre("Detail", "Master", "ButtonBox", "InvoiceTitle"));
}

}  // namespace
