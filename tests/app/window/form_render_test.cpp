// The invoice form drawn at 100 % (15 twips a pixel): the colours, frames and positions its
// design fixes, read back from the pixels.

#include <gtest/gtest.h>

#include <QColor>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include "app/window/form_painter.h"
#include "app/window/screenshot.h"
#include "host/form/editor.h"
#include "host/form/host_constants.h"
#include "host/form/ui_object.h"
#include "tests/app/window/window_fixture.h"

namespace {

using windowtest::DemoForm;

const QColor kSilver(192, 192, 192);
const QColor kWhite(255, 255, 255);
const QColor kGrey(128, 128, 128);
const QColor kBlack(0, 0, 0);
const QColor kNavy(0, 0, 128);

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// Pixels of `image` in the rectangle for which `test` holds.
int countWhere(const QImage& image, QRect r, const std::function<bool(QColor)>& test) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += test(image.pixelColor(x, y)) ? 1 : 0;
  return n;
}

bool dark(QColor c) { return c.red() < 80 && c.green() < 80 && c.blue() < 80; }

TEST(FormRender, PageIsItsDesignedSizeAtOneHundredPercent) {
  DemoForm f;
  const QImage image = app::window::renderPage(f.form());
  EXPECT_EQ(image.width(), 543);   // 8145 twips / 15
  EXPECT_EQ(image.height(), 333);  // 4995 twips / 15
}

TEST(FormRender, FontsAreArialOrItsMetricTwinAtTheirSizes) {
  DemoForm f;
  const auto& fonts = f.form().spec().fonts;
  ASSERT_EQ(fonts.size(), 2u);
  struct Case {
    std::size_t font;
    int pixels;  // 200 and 140 twips at 15 twips a pixel, rounded
    bool bold;
  };
  for (const Case c : {Case{0, 13, false}, Case{1, 9, true}}) {
    const QFontInfo info(app::window::fontFor(fonts[c.font], app::window::TwipScale::actualSize()));
    EXPECT_TRUE(info.family() == "Arial" || info.family() == "Liberation Sans")
        << info.family().toStdString();
    EXPECT_EQ(info.pixelSize(), c.pixels);
    EXPECT_EQ(info.bold(), c.bold);
  }
}

// Where the design puts an object's fill or frame, worked out by hand from its twips: the
// object's corner is the sum of its containers' offsets, divided by 15 and rounded.
struct PixelCase {
  const char* what;
  int x, y;
  QColor expected;
};

TEST(FormRender, FillsAndFramesHaveTheirDesignedColours) {
  DemoForm f;
  const QImage image = app::window::renderPage(f.form());
  const PixelCase cases[] = {
      {"page, top left corner", 2, 2, kSilver},
      {"page, bottom right corner", 540, 330, kSilver},
      {"page between the master object and the button box", 350, 50, kSilver},
      // NameEditRegion: 1545, 588, 3150 x 300 twips -> 103..312, 39..58 px.
      {"Name edit region, inside", 104, 40, kWhite},
      {"Name edit region, right part", 305, 50, kWhite},
      {"Name edit region, left frame", 103, 48, kBlack},
      {"Name edit region, right frame", 312, 48, kBlack},
      {"left of the Name edit region", 102, 48, kSilver},
      // AmountEditRegion: 1545, 906, 1320 x 300 -> 103..190, 60..79.
      {"Amount edit region, inside", 104, 61, kWhite},
      {"Amount edit region, right part", 185, 70, kWhite},
      {"Amount edit region, top frame", 150, 60, kBlack},
      {"Amount edit region, bottom frame", 150, 79, kBlack},
      // DateEditRegion: 3645, 900, 1050 x 300 -> 243..312, 60..79.
      {"Date edit region, inside", 244, 61, kWhite},
      {"Date edit region, left frame", 243, 70, kBlack},
      {"left of the Date edit region", 242, 70, kSilver},
      // InvoiceNumberEditRegion, no fill and a grey frame: 1545, 276, 1320 x 300 -> 103..190,
      // 18..37.
      {"invoice number edit region, left frame", 103, 25, kGrey},
      {"invoice number edit region, top frame", 150, 18, kGrey},
      {"invoice number edit region, inside shows the page", 104, 19, kSilver},
      {"above the invoice number edit region", 150, 17, kSilver},
      // Master: 270, 135, 4695 x 1215 -> 18..330, 9..89, black frame.
      {"Master, left frame", 18, 50, kBlack},
      {"Master, top frame", 200, 9, kBlack},
      // ButtonBox: 5490, 45, 1800 x 1350 -> 366..485, 3..92, no fill.
      {"button box, left frame", 366, 50, kBlack},
      {"button box, top frame right of the title", 450, 3, kBlack},
      {"button box, inside beside the buttons", 370, 50, kSilver},
      // Detail: 270, 1440, 7665 x 3365 -> 18..528, 96..319.
      {"Detail, left frame", 18, 200, kBlack},
      {"Detail, right frame", 528, 200, kBlack},
      {"Detail, bottom frame", 300, 319, kBlack},
  };
  for (const PixelCase& c : cases) {
    EXPECT_EQ(at(image, c.x, c.y), c.expected) << c.what << " at " << c.x << "," << c.y;
  }
}

TEST(FormRender, TitleCoversTheButtonBoxTopEdgeInNavy) {
  DemoForm f;
  const QImage image = app::window::renderPage(f.form());
  // InvoiceTitle: 5580, 0, 570 x 165 twips -> 372..409, 0..10, over the box's top edge at y 3.
  const QRect title(372, 0, 38, 11);
  EXPECT_EQ(countWhere(image, QRect(372, 3, 38, 1), dark), 0)
      << "the box's edge shows through the title";
  EXPECT_EQ(at(image, 368, 3), kBlack) << "the box's edge left of the title";
  EXPECT_EQ(at(image, 412, 3), kBlack) << "the box's edge right of the title";
  // Small bold text is smoothed at its edges; its core is navy.
  EXPECT_GT(countWhere(image, title,
                       [](QColor c) { return c.blue() >= 100 && c.red() < 60 && c.green() < 60; }),
            15)
      << "the word Invoice in navy";
  EXPECT_GT(countWhere(image, title, [](QColor c) { return c == kNavy; }), 3);
  EXPECT_EQ(countWhere(image, title, [](QColor c) { return c == kBlack; }), 0);
}

TEST(FormRender, TableFrameGridStandsOnTheDesignedRowsAndColumns) {
  DemoForm f;
  const QImage image = app::window::renderPage(f.form());
  // Column edges: the Detail's 270 plus each column's start (1081, 2476, 6001) and the
  // record's right edge (7395): 90, 183, 418, 511 px. Between them, below the lines shown,
  // an empty row.
  const int emptyRowY = 300;  // inside the eleventh row, which no demo invoice fills
  for (int x : {90, 183, 418, 511}) {
    EXPECT_EQ(at(image, x, emptyRowY), kBlack) << "column line at " << x;
    EXPECT_EQ(at(image, x + 2, emptyRowY), kSilver) << "right of the column line at " << x;
  }
  // Row lines: under the heading row at 1440 + 391 twips, then every 255 twips: 122, 139,
  // ... 309 px, eleven rows.
  const int rowLines[] = {122, 139, 156, 173, 190, 207, 224, 241, 258, 275, 292, 309};
  for (int y : rowLines) {
    EXPECT_EQ(at(image, 60, y), kBlack) << "row line at " << y;
    EXPECT_EQ(at(image, 60, y + 2), kSilver) << "below the row line at " << y;
  }
  // No twelfth row: below the eleventh only the column lines go on to the frame's edge.
  for (int y = 311; y < 319; ++y) EXPECT_EQ(at(image, 60, y), kSilver) << y;
  EXPECT_EQ(at(image, 60, 319), kBlack);
}

TEST(FormRender, LineItemsFillTheirRowsAndSequenceNumbersAreGrey) {
  DemoForm f;
  const QImage image = app::window::renderPage(f.form());
  const int lines = static_cast<int>(f.editor().detail()->storedRows().size());
  ASSERT_GE(lines, 2) << "the first demo invoice has line items";
  for (int slot = 0; slot < 11; ++slot) {
    const int top = 123 + 17 * slot;  // below the row's upper line
    const QRect sequence(20, top, 68, 15), quantity(92, top, 88, 15),
        description(185, top, 230, 15);
    if (slot < lines) {
      EXPECT_GT(countWhere(image, quantity, dark), 5) << "quantity in row " << slot + 1;
      EXPECT_GT(countWhere(image, description, dark), 5) << "description in row " << slot + 1;
      EXPECT_GT(countWhere(image, sequence, [](QColor c) { return c.red() < 160; }), 3)
          << "line number in row " << slot + 1;
      EXPECT_EQ(countWhere(image, sequence, [](QColor c) { return c.red() < 110; }), 0)
          << "the line number is grey, not black, in row " << slot + 1;
    } else {
      EXPECT_EQ(countWhere(image, quantity, dark), 0) << "empty row " << slot + 1;
      EXPECT_EQ(countWhere(image, description, dark), 0) << "empty row " << slot + 1;
    }
  }
}

// The tallest run of dark pixels in one column of `r`: glyphs of the 10-point font stay
// under 14 pixels; the caret spans the edit region's inner height.
int tallestDarkColumn(const QImage& image, QRect r) {
  int tallest = 0;
  for (int x = r.left(); x <= r.right(); ++x)
    tallest = std::max(tallest, countWhere(image, QRect(x, r.top(), 1, r.height()), dark));
  return tallest;
}

TEST(FormRender, FieldBeingEditedShowsItsSelectionOrItsCaret) {
  DemoForm f;
  // Inside the Name's edit region, 103..312, 39..58 px.
  const QRect name(104, 40, 208, 18);
  auto navy = [](QColor c) { return c == kNavy; };
  // The form opens with the focus on Name, its text selected as arriving with Tab selects it.
  const QImage opened = app::window::renderPage(f.form());
  EXPECT_GT(countWhere(opened, name, navy), 300) << "the selected text's highlight";
  EXPECT_LT(tallestDarkColumn(opened, name), 15) << "no caret while all is selected";

  // A click puts the caret at the end of the text; the highlight goes.
  f.editor().click(f.object("Master.Name"), std::nullopt);
  const QImage clicked = app::window::renderPage(f.form());
  EXPECT_EQ(countWhere(clicked, name, navy), 0);
  EXPECT_GE(tallestDarkColumn(clicked, name), 15) << "the caret";
  // Without the keyboard focus the window draws no caret.
  QImage unfocused(543, 333, QImage::Format_RGB32);
  {
    QPainter painter(&unfocused);
    app::window::paintForm(painter, f.form(), app::window::TwipScale::actualSize(),
                           {.showCaret = false});
  }
  EXPECT_LT(tallestDarkColumn(unfocused, name), 15);
}

QImage renderWith(host::form::Form& form, app::window::PaintOptions options) {
  QImage image(543, 333, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  app::window::paintForm(painter, form, app::window::TwipScale::actualSize(), options);
  return image;
}

// The smallest rectangle holding every pixel where `a` and `b` differ; empty when none does.
QRect differing(const QImage& a, const QImage& b) {
  QRect r;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) r |= QRect(x, y, 1, 1);
  return r;
}

TEST(FormRender, TextLongerThanItsRegionScrollsToKeepTheCaretInside) {
  DemoForm f;
  host::form::Editor& e = f.editor();
  auto press = [&](int vk, std::string text = {}) {
    e.pressKey(host::form::KeyInput{vk, std::move(text), false, false, false});
  };
  press(host::form::VK_F9);
  e.click(f.object("Master.Name"), std::nullopt);
  // "Acme Hardware" and 27 W's: the field's 40 characters, far wider than the region.
  for (int i = 0; i < 27; ++i) press('W', "W");
  ASSERT_EQ(f.shown("Master.Name").size(), 40u);
  // Inside the Name's edit region's frame, 103..312, 39..58 px.
  const QRect inside(104, 40, 208, 18);
  app::window::EditScroll scroll;
  auto caretAndText = [&] {
    const QImage without = renderWith(f.form(), {.showCaret = false, .editScroll = &scroll});
    const QImage with = renderWith(f.form(), {.showCaret = true, .editScroll = &scroll});
    return std::pair{differing(with, without), without};
  };
  struct Step {
    const char* what;
    int vk;
  };
  QImage atEnd;
  for (const Step& step :
       {Step{"typed at the end", 0}, Step{"End", host::form::VK_END},
        Step{"Backspace at the end", host::form::VK_BACK}, Step{"Home", host::form::VK_HOME},
        Step{"Right", host::form::VK_RIGHT}, Step{"End again", host::form::VK_END}}) {
    SCOPED_TRACE(step.what);
    if (step.vk) press(step.vk);
    const auto [caret, text] = caretAndText();
    EXPECT_FALSE(caret.isEmpty()) << "the caret is drawn";
    EXPECT_TRUE(inside.contains(caret)) << "the caret at " << caret.x() << "," << caret.y();
    if (step.vk == host::form::VK_HOME) {
      EXPECT_NE(text.copy(inside), atEnd.copy(inside)) << "the text's beginning is shown again";
      EXPECT_LT(caret.x(), inside.left() + 4);
    } else if (step.vk == host::form::VK_RIGHT) {
      EXPECT_LT(caret.x(), inside.left() + 30) << "the text stays put while the caret is in view";
    } else {
      EXPECT_GT(caret.x(), inside.right() - 4) << "the caret at the end of the text shown";
      atEnd = text;
    }
  }
}

TEST(FormRender, CurrentLineIsMarkedInTheMarginOfTheTableFrame) {
  DemoForm f;
  // The margin left of the Sequence column, 18..25 px, in each row slot.
  auto marked = [&](int slot) {
    const QImage image = app::window::renderPage(f.form());
    return countWhere(image, QRect(20, 125 + 17 * slot, 4, 12),
                      [](QColor c) { return c.red() < 160; });
  };
  for (int line : {0, 2, 1}) {
    SCOPED_TRACE(line);
    f.editor().click(f.object("Detail.Quantity"), line);
    ASSERT_EQ(f.editor().detail()->currentRow(), line);
    for (int slot = 0; slot < 4; ++slot) {
      if (slot == line) {
        EXPECT_GT(marked(slot), 6) << "slot " << slot;
      } else {
        EXPECT_EQ(marked(slot), 0) << "slot " << slot;
      }
    }
  }
}

TEST(FormRender, BlankFieldWithTheFocusShowsTheCaret) {
  DemoForm f;
  host::form::Editor& e = f.editor();
  e.pressKey(host::form::KeyInput{host::form::VK_F9, "", false, false, false});
  e.pressKey(host::form::KeyInput{host::form::VK_INSERT, "", false, false, false});
  // Tab selects all of the blank Amount it arrives in: nothing to highlight.
  e.pressKey(host::form::KeyInput{host::form::VK_TAB, "", false, false, false});
  ASSERT_EQ(e.focusField(), &f.object("Master.Amount"));
  ASSERT_EQ(f.shown("Master.Amount"), "");
  const QImage image = app::window::renderPage(f.form());
  EXPECT_GE(tallestDarkColumn(image, QRect(104, 61, 86, 18)), 15) << "the caret in Amount";
}

TEST(FormRender, ScrollBarShowsOnlyWhenLinesOverflowTheFrame) {
  DemoForm f;
  // The scroll bar's place: right of the last column, 511..528 px, below the heading row.
  const QRect bar(513, 124, 13, 180);
  auto notSilver = [](QColor c) { return c != kSilver; };
  EXPECT_EQ(countWhere(app::window::renderPage(f.form()), bar, notSilver), 0);

  // Another clerk adds nine lines to the invoice shown, which then has twelve.
  windowtest::addLines(f.dataDir(), "000000000001", 9, 10);
  host::form::Editor& e = f.editor();
  e.refresh();
  ASSERT_GE(e.detail()->rowCount(), 12);
  EXPECT_GT(countWhere(app::window::renderPage(f.form()), bar, notSilver), 20);
}

// On the first of 23 lines the thumb stands in the upper half of the trough: lighter than the
// trough below it, so that it reads as the bar, and edged with the light line of a raised
// button; below it the trough is darker than the form around it.
TEST(FormRender, TheScrollBarsThumbReadsAsTheBarAtTheTopOfItsTrough) {
  DemoForm f;
  windowtest::addLines(f.dataDir(), "000000000001", 20, 10);
  host::form::Editor& e = f.editor();
  e.refresh();
  ASSERT_EQ(e.detail()->currentRow(), 0);
  const QImage image = app::window::renderPage(f.form());
  const int x = 519;  // the bar's middle column
  const QColor thumb = image.pixelColor(x, 140), trough = image.pixelColor(x, 290);
  EXPECT_GT(qGray(thumb.rgb()), qGray(trough.rgb()))
      << "thumb " << qGray(thumb.rgb()) << ", trough " << qGray(trough.rgb());
  EXPECT_LT(qGray(trough.rgb()), qGray(kSilver.rgb())) << "the trough darker than the form";
  int lightEdge = 0;
  for (int y = 124; y < 200; ++y) lightEdge += image.pixelColor(x, y) == QColor(Qt::white);
  EXPECT_GE(lightEdge, 1) << "the thumb's raised edge";
}

}  // namespace
