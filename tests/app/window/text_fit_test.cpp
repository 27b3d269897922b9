// Texts and values drawn whole at every zoom the window offers: the layout's rectangles keep
// their twips while the text's size follows the zoom, so each text is measured with the font
// it is drawn in.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>

#include "app/window/form_painter.h"
#include "app/window/screenshot.h"
#include "host/form/ui_object.h"
#include "tests/app/window/window_fixture.h"

namespace {

using windowtest::DemoForm;

// Black and grey text, and the darker half of its smoothed edges, on the silver page or white.
bool ink(QColor c) { return std::max({c.red(), c.green(), c.blue()}) < 160; }

// Whether any pixel in columns `fromX`..`toX` of `r`'s rows is ink.
bool inkInColumns(const QImage& image, const QRect& r, int fromX, int toX) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = fromX; x <= toX; ++x)
      if (ink(image.pixelColor(x, y))) return true;
  return false;
}

// The zooms View > Zoom in and Zoom out step through, from 50 % to 400 %.
const double kZooms[] = {0.5,          0.64,           0.8, 1.0, 1.25, 1.5625, 1.953125, 2.44140625,
                         3.0517578125, 3.814697265625, 4.0};

TEST(TextFit, CaptionsHeadingsAndLabelsAreDrawnWholeAtEveryZoom) {
  DemoForm f;
  for (const char* name : {"DateLabel", "DateEditRegion"}) {
    host::form::UIObject* o = f.form().find(name);
    const QPoint at = app::window::pageOrigin(*o);
    printf("%s %d %d %d\n", name, at.x(), at.y(), o->spec().w);
  }
  const char* texts[] = {"CommitCaption",   "RollBackCaption",    "DeleteCaption",
                         "SequenceHeading", "QuantityHeading",    "DescriptionHeading",
                         "AmountHeading",   "InvoiceNumberLabel", "NameLabel",
                         "AmountLabel",     "DateLabel"};
  for (double zoom : kZooms) {
    const app::window::TwipScale scale = app::window::TwipScale::forDpi(96, zoom);
    const QImage image = app::window::renderPage(f.form(), scale);
    for (const char* name : texts) {
      host::form::UIObject* o = f.form().find(name);
      ASSERT_NE(o, nullptr) << name;
      const QPoint at = app::window::pageOrigin(*o);
      // Its rows but the outer ones, which a button's bevel can cross at small sizes.
      QRect r = scale.rect(at.x(), at.y(), o->spec().w, o->spec().h).adjusted(0, 1, 0, -1);
      // The Date's label runs 15 twips under the Date's edit region, drawn over it.
      if (std::string_view(name) == "DateLabel") r.setRight(scale.px(3645) - 1);
      // A text cut at its rectangle's edge leaves ink in the rectangle's last column.
      EXPECT_TRUE(inkInColumns(image, r, r.left(), r.right())) << name << " at " << zoom;
      EXPECT_FALSE(inkInColumns(image, r, r.right(), r.right())) << name << " at " << zoom;
    }
  }
}

TEST(TextFit, ValuesStandClearOfTheirRegionsEdgesAtEveryZoom) {
  DemoForm f;
  // The invoice number's twelve digits, the date and the amount, none of them being edited.
  f.editor().click(f.object("Master.Name"), std::nullopt);
  for (double zoom : kZooms) {
    const app::window::TwipScale scale = app::window::TwipScale::forDpi(96, zoom);
    const QImage image = app::window::renderPage(f.form(), scale);
    for (const char* name : {"InvoiceNumberEditRegion", "DateEditRegion", "AmountEditRegion"}) {
      host::form::UIObject* o = f.form().find(name);
      ASSERT_NE(o, nullptr) << name;
      const QPoint at = app::window::pageOrigin(*o);
      // Inside the region's frame.
      const QRect r = scale.rect(at.x(), at.y(), o->spec().w, o->spec().h).adjusted(1, 1, -1, -1);
      EXPECT_TRUE(inkInColumns(image, r, r.left(), r.right())) << name << " at " << zoom;
      EXPECT_FALSE(inkInColumns(image, r, r.left(), r.left())) << name << " at " << zoom;
      EXPECT_FALSE(inkInColumns(image, r, r.right() - 1, r.right())) << name << " at " << zoom;
    }
  }
}

}  // namespace

TEST(TextFit, NumbersLineUpOnTheRightOfTheirColumns) {
  DemoForm f;
  const QImage image = app::window::renderPage(f.form());
  struct Column {
    const char* name;
    int x, w;  // in twips from the table frame's corner, which is 270 twips into the page
    bool numbers;
  };
  for (const Column& c : {Column{"Quantity", 1081, 1290, true}, Column{"Amount", 6001, 1290, true},
                          Column{"Description", 2476, 3420, false}}) {
    for (int row = 0; row < 3; ++row) {
      const int top = 123 + 17 * row;
      const int left = (270 + c.x) / 15, right = (270 + c.x + c.w) / 15;
      const bool leftThird =
          inkInColumns(image, QRect(left, top, 1, 15), left + 1, left + (right - left) / 3);
      const bool rightEnd = inkInColumns(image, QRect(left, top, 1, 15), right - 8, right - 2);
      EXPECT_EQ(leftThird, !c.numbers) << c.name << " in row " << row + 1;
      EXPECT_EQ(rightEnd, c.numbers) << c.name << " in row " << row + 1;
    }
  }
}

// Below the captions' baseline only the underline of their first letter: none of the three
// has a letter that reaches down.
TEST(TextFit, ButtonCaptionsUnderlineTheLetterAltPressesThemWith) {
  DemoForm f;
  const app::window::TwipScale scale = app::window::TwipScale::actualSize();
  const QImage image = app::window::renderPage(f.form(), scale);
  const QFontMetrics metrics(app::window::fontFor(f.form().spec().fonts[0], scale));
  for (const char* name : {"CommitCaption", "RollBackCaption", "DeleteCaption"}) {
    host::form::UIObject* o = f.form().find(name);
    ASSERT_NE(o, nullptr) << name;
    const QPoint at = app::window::pageOrigin(*o);
    const QRect r = scale.rect(at.x(), at.y(), o->spec().w, o->spec().h);
    const int baseline = r.top() + (r.height() - metrics.height()) / 2 + metrics.ascent();
    const QRect below(r.left(), baseline + 1, r.width(), r.bottom() - baseline - 1);
    const int firstLetter = metrics.horizontalAdvance(QString(o->spec().text.front()));
    EXPECT_TRUE(inkInColumns(image, below, r.left(), r.left() + firstLetter - 2)) << name;
    EXPECT_FALSE(inkInColumns(image, below, r.left() + firstLetter + 1, r.right())) << name;
  }
}
