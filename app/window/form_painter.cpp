#include "app/window/form_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "app/window/table_rows.h"
#include "host/form/display_format.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/ui_object.h"

namespace app::window {

namespace {

using host::form::ObjectClass;
using host::form::Rgb;
using host::form::UIObject;

QColor colorOf(const Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

constexpr Rgb kButtonFace{192, 192, 192};
constexpr Rgb kButtonShadow{128, 128, 128};
constexpr Rgb kButtonHoveredFace{216, 216, 216};
constexpr Rgb kButtonPressedFace{168, 168, 168};
constexpr Rgb kButtonLight{255, 255, 255};
constexpr Rgb kSelection{0, 0, 128};
constexpr Rgb kSelectedText{255, 255, 255};
// The trough is darker than the form around it and the thumb stands raised on it, as a button
// does: the thumb is what the eye takes for the bar, never the trough beside it.
constexpr Rgb kScrollTrough{160, 160, 160};
// Room between an edit region's frame and the text in it: about three pixels at 100 %, two
// at the least.
constexpr int kTextInsetTwips = 45;
constexpr int kTextInsetMinPx = 2;
// A value a little wider than its region (a font's size in whole pixels against the layout's
// twips) is narrowed to fit it; one much wider is cut at the region's edge, as typed text is.
constexpr double kNarrowestValue = 0.8;

// What is done with a text wider than its rectangle: the layout's own texts (labels,
// headings, captions) are always narrowed to fit, values a little, text being typed never.
enum class Fit { kNarrow, kNarrowALittle, kCut };

class FormPainter {
 public:
  FormPainter(QPainter& painter, host::form::Form& form, const TwipScale& scale,
              const PaintOptions& options)
      : p_(painter), form_(form), editor_(form.editor()), scale_(scale), options_(options) {}

  void paintPage() {
    UIObject& page = form_.page();
    paint(page, QPoint(-page.spec().x, -page.spec().y), std::nullopt);
  }

 private:
  QRect pixels(const UIObject& o, QPoint origin) const {
    return scale_.rect(origin.x() + o.spec().x, origin.y() + o.spec().y, o.spec().w, o.spec().h);
  }

  QFont font(const UIObject& o) const {
    const auto& fonts = form_.spec().fonts;
    const std::size_t index = static_cast<std::size_t>(std::max(0, o.spec().font));
    if (index < fonts.size()) return fontFor(fonts[index], scale_);
    return fontFor(host::form::FontSpec{"Arial", "sans-serif", 200, 400}, scale_);
  }

  void fillAndFrame(const UIObject& o, const QRect& r) {
    if (o.spec().fill) p_.fillRect(r, colorOf(*o.spec().fill));
    if (o.spec().frameColor) {
      p_.setPen(colorOf(*o.spec().frameColor));
      p_.setBrush(Qt::NoBrush);
      p_.drawRect(r.adjusted(0, 0, -1, -1));
    }
  }

  void paint(UIObject& o, QPoint origin, std::optional<int> row) {
    const QRect r = pixels(o, origin);
    const QPoint inner(origin.x() + o.spec().x, origin.y() + o.spec().y);
    switch (o.objectClass()) {
      case ObjectClass::kButton:
        paintButton(o, r);
        // A pressed button's caption sinks in with it, by a pixel.
        paintChildren(o, inner + (&o == options_.pressedButton ? pixelInTwips() : QPoint()), row);
        return;
      case ObjectClass::kText:
        fillAndFrame(o, r);
        {
          const double narrowed =
              paintText(o.spec().text, r, font(o), o.spec().textColor, Qt::AlignLeft, Fit::kNarrow);
          if (o.container() && o.container()->is(ObjectClass::kButton))
            underlineFirstLetter(o, r, narrowed);
          return;
        }
      case ObjectClass::kTableFrame:
        fillAndFrame(o, r);
        paintTableFrame(o, inner);
        return;
      case ObjectClass::kField:
        paintField(o, inner, r, row);
        return;
      default:
        fillAndFrame(o, r);
        paintChildren(o, inner, row);
        return;
    }
  }

  QPoint pixelInTwips() const { return {scale_.twips(1), scale_.twips(1)}; }

  void paintChildren(UIObject& o, QPoint inner, std::optional<int> row) {
    for (const auto& child : o.children()) paint(*child, inner, row);
  }

  // A button's caption underlines its first letter: Alt with that letter presses the button.
  void underlineFirstLetter(const UIObject& caption, const QRect& r, double narrowed) {
    const std::string& text = caption.spec().text;
    if (text.empty()) return;
    const QFontMetricsF metrics(font(caption));
    const QString first = QString::fromStdString(text).left(1);
    const double top = r.top() + (r.height() - metrics.height()) / 2;
    const int y = static_cast<int>(std::lround(top + metrics.ascent() + metrics.underlinePos()));
    const int width = std::max(1, static_cast<int>(metrics.horizontalAdvance(first) * narrowed));
    p_.setPen(caption.spec().textColor ? colorOf(*caption.spec().textColor) : QColor(Qt::black));
    p_.drawLine(r.left(), y, r.left() + width - 1, y);
  }

  // The text ends a column short of its rectangle, so that its last glyph is seen whole.
  // Answers how much it was narrowed (1 when not).
  double paintText(const std::string& text, const QRect& r, const QFont& f,
                   const std::optional<Rgb>& color, Qt::Alignment align, Fit fit) {
    p_.setFont(f);
    p_.setPen(color ? colorOf(*color) : QColor(Qt::black));
    const QString shown = QString::fromStdString(text);
    const int flags = static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine);
    const QFontMetricsF metrics(f);
    const double width =
        std::max(metrics.horizontalAdvance(shown), metrics.boundingRect(shown).right());
    // Smoothing spreads a glyph's edge over the next pixel: a narrowed text keeps clear of the
    // last two columns.
    const double narrowedRoom = r.width() - 2;
    const bool narrow = fit == Fit::kNarrow ||
                        (fit == Fit::kNarrowALittle && width * kNarrowestValue <= narrowedRoom);
    if (width > narrowedRoom && narrow) {
      p_.save();
      p_.translate(r.left(), 0);
      p_.scale(narrowedRoom / width, 1);
      p_.drawText(QRectF(0, r.top(), width, r.height()), flags, shown);
      p_.restore();
      return narrowedRoom / width;
    }
    p_.drawText(r.adjusted(0, 0, -1, 0), flags, shown);
    return 1;
  }

  int textInset() const { return std::max(kTextInsetMinPx, scale_.px(kTextInsetTwips)); }

  // Numbers line up on their right in the table frame's columns, as on the printed invoice.
  Qt::Alignment alignmentOf(const UIObject& field, std::optional<int> row) const {
    if (!row) return Qt::AlignLeft;
    const auto format = host::form::DisplayFormat::fromSpecification(field.spec().format);
    if (!format) return Qt::AlignLeft;
    switch (format->kind()) {
      case host::form::DisplayFormatKind::kInteger:
      case host::form::DisplayFormatKind::kRegionalNumber:
      case host::form::DisplayFormatKind::kRegionalMoney:
        return Qt::AlignRight;
      default:
        return Qt::AlignLeft;
    }
  }

  void paintButton(const UIObject& o, const QRect& r) {
    const bool pressed = &o == options_.pressedButton;
    const bool hovered = &o == options_.hoveredButton;
    p_.fillRect(r, colorOf(pressed   ? kButtonPressedFace
                           : hovered ? kButtonHoveredFace
                                     : kButtonFace));
    p_.setPen(Qt::black);
    p_.drawRect(r.adjusted(0, 0, -1, -1));
    const QRect bevel = r.adjusted(1, 1, -2, -2);
    p_.setPen(colorOf(pressed ? kButtonShadow : kButtonLight));
    p_.drawLine(bevel.topLeft(), bevel.topRight());
    p_.drawLine(bevel.topLeft(), bevel.bottomLeft());
    p_.setPen(colorOf(pressed ? kButtonLight : kButtonShadow));
    p_.drawLine(bevel.bottomLeft(), bevel.bottomRight());
    p_.drawLine(bevel.topRight(), bevel.bottomRight());
  }

  // A labeled field shows its value in its edit region; a line item's field in its own
  // rectangle, where the table frame's grid stands for its frame.
  void paintField(UIObject& field, QPoint inner, const QRect& r, std::optional<int> row) {
    QRect valueArea = r;
    for (const auto& child : field.children()) {
      paint(*child, inner, row);
      if (child->is(ObjectClass::kEditRegion)) valueArea = pixels(*child, inner);
    }
    if (!editor_ || !editor_->viewOf(field)) return;
    const std::string text = editor_->displayText(field, row);
    const QRect textArea = valueArea.adjusted(textInset(), 1, -textInset(), -1);
    host::form::DataView* view = editor_->viewOf(field);
    const bool editing = &field == editor_->focusField() && (!row || *row == view->currentRow());
    const QFont f = font(field);
    const QFontMetrics metrics(f);
    const QString shown = QString::fromStdString(text);
    const int textWidth = metrics.horizontalAdvance(shown);
    // A blank field has nothing to select: it shows the caret, so the focus is seen.
    const bool selected = editing && editor_->editSelectsAll() && !text.empty();
    const int caretX =
        metrics.horizontalAdvance(QString::fromStdString(text.substr(0, editor_->editCaret())));
    const int scroll =
        editing && !selected ? scrollFor(field, row, caretX, textWidth, textArea) : 0;
    // The text runs on past the region's right edge; only what lies in the region is drawn.
    const QRect line(textArea.left() - scroll, textArea.top(),
                     std::max(textArea.width(), textWidth + 1), textArea.height());
    p_.save();
    p_.setClipRect(textArea);
    if (selected) {
      QRect highlight = textArea;
      highlight.setWidth(std::min(textArea.width(), textWidth + 1));
      p_.fillRect(highlight, colorOf(kSelection));
      paintText(text, line, f, kSelectedText, Qt::AlignLeft, Fit::kCut);
    } else if (editing) {
      paintText(text, line, f, field.spec().textColor, Qt::AlignLeft, Fit::kCut);
    } else {
      paintText(text, textArea, f, field.spec().textColor, alignmentOf(field, row),
                Fit::kNarrowALittle);
    }
    if (editing && options_.showCaret && !selected) {
      const int x = textArea.left() + caretX - scroll;
      p_.setPen(field.spec().textColor ? colorOf(*field.spec().textColor) : QColor(Qt::black));
      p_.drawLine(x, textArea.top() + 1, x, textArea.bottom() - 1);
    }
    p_.restore();
  }

  // How far the edited text is scrolled: no further than the caret needs to stay in the
  // region with a few characters' room on its left, and never so far that the region shows
  // blank space the text could fill.
  int scrollFor(const UIObject& field, std::optional<int> row, int caretX, int textWidth,
                const QRect& area) {
    EditScroll fresh;
    EditScroll& kept = options_.editScroll ? *options_.editScroll : fresh;
    if (kept.field != &field || kept.row != row || kept.pixelsPerTwip != scale_.pixelsPerTwip())
      kept = EditScroll{&field, row, scale_.pixelsPerTwip(), 0};
    const int room = std::max(1, area.width() - 1);  // the caret's column stays inside
    const int leftRoom = std::min(room / 4, caretX);
    int s = kept.pixels;
    if (caretX - s > room) s = caretX - room;
    if (caretX - s < leftRoom) s = caretX - leftRoom;
    s = std::clamp(s, 0, std::max(0, textWidth - room));
    kept.pixels = s;
    return s;
  }

  void paintTableFrame(UIObject& frame, QPoint inner) {
    UIObject* record = rowRecord(frame);
    const TableRows rows = tableRows(editor_, frame);
    for (const auto& child : frame.children()) {
      if (child.get() != record) paint(*child, inner, std::nullopt);
    }
    if (!record) return;
    const int height = record->spec().h;
    const QPoint recordAt = inner + QPoint(record->spec().x, record->spec().y);
    for (int slot = 0; slot < rows.shown; ++slot) {
      if (const std::optional<int> line = rows.lineAt(slot))
        paint(*record, inner + QPoint(0, slot * height), line);
    }
    paintGrid(frame, *record, recordAt, rows.shown);
    paintCurrentRowMark(frame, *record, recordAt, rows);
    if (rows.count > rows.shown) paintScrollBar(frame, *record, inner, recordAt, rows);
  }

  // Lines under the heading row and each row slot, and between the columns: a column ends
  // where the next field begins, the last at the record's right edge.
  void paintGrid(const UIObject& frame, const UIObject& record, QPoint recordAt, int slotCount) {
    const QPoint frameAt = recordAt - QPoint(record.spec().x, record.spec().y);
    const QColor line = frame.spec().frameColor ? colorOf(*frame.spec().frameColor) : Qt::black;
    p_.setPen(line);
    const int left = scale_.px(frameAt.x());
    const int right = scale_.px(recordAt.x() + record.spec().w);
    const int top = scale_.px(frameAt.y());
    const int bottom = scale_.px(frameAt.y() + frame.spec().h) - 1;
    for (int slot = 0; slot <= slotCount; ++slot) {
      const int y = scale_.px(recordAt.y() + slot * record.spec().h);
      p_.drawLine(left, y, right, y);
    }
    bool first = true;
    for (const auto& field : record.children()) {
      if (!first) {
        const int x = scale_.px(recordAt.x() + field->spec().x);
        p_.drawLine(x, top, x, bottom);
      }
      first = false;
    }
    p_.drawLine(right, top, right, bottom);
  }

  // A grey triangle in the margin left of the first column points at the current line.
  void paintCurrentRowMark(const UIObject& frame, const UIObject& record, QPoint recordAt,
                           const TableRows& rows) {
    host::form::DataView* view = editor_ ? editor_->viewOf(const_cast<UIObject&>(frame)) : nullptr;
    if (!view || record.children().empty()) return;
    const int slot = view->currentRow() - rows.top;
    if (slot < 0 || slot >= rows.shown || !rows.lineAt(slot)) return;
    const int left = scale_.px(recordAt.x() - record.spec().x) + 2;
    const int right = scale_.px(recordAt.x() + record.children().front()->spec().x) - 2;
    const int top = scale_.px(recordAt.y() + slot * record.spec().h) + 3;
    const int bottom = scale_.px(recordAt.y() + (slot + 1) * record.spec().h) - 3;
    if (right <= left || bottom <= top) return;
    const int middle = (top + bottom) / 2;
    const int width = std::min(right - left, (bottom - top) / 2 + 1);
    const QPoint points[] = {{left, top}, {left + width, middle}, {left, bottom}};
    p_.setPen(Qt::NoPen);
    p_.setBrush(colorOf(kButtonShadow));
    p_.drawPolygon(points, 3);
    p_.setBrush(Qt::NoBrush);
  }

  void paintScrollBar(const UIObject& frame, const UIObject& record, QPoint inner, QPoint recordAt,
                      const TableRows& rows) {
    const int x = recordAt.x() + record.spec().w;
    const QRect trough = scale_
                             .rect(x, recordAt.y(), inner.x() + frame.spec().w - x,
                                   inner.y() + frame.spec().h - recordAt.y())
                             .adjusted(1, 1, -1, -1);
    p_.fillRect(trough, colorOf(kScrollTrough));
    const int height = std::max(4, trough.height() * rows.shown / rows.count);
    const int top =
        trough.top() + (trough.height() - height) * rows.top / std::max(1, rows.count - rows.shown);
    const QRect thumb(trough.left(), top, trough.width(), height);
    p_.fillRect(thumb, colorOf(kButtonFace));
    p_.setPen(Qt::black);
    p_.drawRect(thumb.adjusted(0, 0, -1, -1));
    const QRect bevel = thumb.adjusted(1, 1, -2, -2);
    p_.setPen(colorOf(kButtonLight));
    p_.drawLine(bevel.topLeft(), bevel.topRight());
    p_.drawLine(bevel.topLeft(), bevel.bottomLeft());
    p_.setPen(colorOf(kButtonShadow));
    p_.drawLine(bevel.bottomLeft(), bevel.bottomRight());
    p_.drawLine(bevel.topRight(), bevel.bottomRight());
  }

  QPainter& p_;
  host::form::Form& form_;
  host::form::Editor* editor_;
  const TwipScale& scale_;
  const PaintOptions& options_;
};

}  // namespace

QFont fontFor(const host::form::FontSpec& spec, const TwipScale& scale) {
  QFont f(QString::fromStdString(spec.face));
  // Without the face, fontconfig's metric twin serves; the style hint picks a sans-serif
  // face where neither is installed.
  f.setStyleHint(spec.family == "serif" ? QFont::Serif : QFont::SansSerif);
  f.setPixelSize(std::max(1, scale.px(spec.sizeTwips)));
  f.setWeight(spec.weight >= 700 ? QFont::Bold : QFont::Normal);
  return f;
}

void paintForm(QPainter& painter, host::form::Form& form, const TwipScale& scale,
               const PaintOptions& options) {
  painter.save();
  FormPainter(painter, form, scale, options).paintPage();
  painter.restore();
}

}  // namespace app::window
