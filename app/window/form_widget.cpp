/*
 * Shows a form as a fixed-size widget and turns keys, mouse, wheel and clipboard into calls on the
 * form's editor. The editor holds the records; the widget keeps only view state: the zoom, the
 * pressed and hovered buttons, the edit scroll and the wheel's remainder. Positions are converted
 * to twips at the current scale and hit-tested against the form before anything acts on them.
 * Input that reaches the editor runs inside handle(), which repaints, announces the focus and
 * calls the hooks around it. A refresh from the store takes a similar path, but is dropped while
 * input is being handled.
 */
#include "app/window/form_widget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <cstdlib>

#include "app/clerk/paste.h"
#include "app/window/form_accessibility.h"
#include "app/window/form_painter.h"
#include "app/window/hit_test.h"
#include "app/window/key_input.h"
#include "app/window/table_rows.h"
#include "host/form/form.h"
#include "host/form/host_constants.h"
#include "host/form/ui_object.h"

namespace app::window {

namespace {

// A hit may land on the caption inside a button, so this climbs the containers until it meets one;
// null when there is none, or when `o` is null.
host::form::UIObject* buttonOf(host::form::UIObject* o) {
  for (; o; o = o->container()) {
    if (o->is(host::form::ObjectClass::kButton)) return o;
  }
  return nullptr;
}

}  // namespace

FormWidget::FormWidget(host::form::Form& form, QWidget* parent) : QWidget(parent), form_(form) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends moves only while a mouse button is held, and hovering would light
  // nothing.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedSize(sizeHint());
  installFormAccessibility();
}

TwipScale FormWidget::scale() const { return TwipScale::forDpi(logicalDpiX(), zoom_); }

QSize FormWidget::sizeHint() const {
  const TwipScale s = scale();
  const auto& page = form_.page().spec();
  return {s.px(page.w), s.px(page.h)};
}

void FormWidget::setZoom(double zoom) {
  zoom_ = zoom;
  setFixedSize(sizeHint());
  update();
}

void FormWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // WA_OpaquePaintEvent stops Qt from erasing the widget first, so every pixel has to be covered
  // here before the form is drawn.
  painter.fillRect(rect(), palette().window());
  // The values follow the field order of PaintOptions. Both buttons have the same pointer type, so
  // swapping them would still compile.
  paintForm(painter, form_, scale(), {hasFocus(), pressedButton_, &editScroll_, hoveredButton_});
}

// busy_ is a count, so nested calls keep it above zero until the outermost ends. It matters
// because an input may pause and process events, during which refreshFromStore() must not run. It
// is back down before afterInput_ is called.
void FormWidget::handle(const std::function<void()>& input) {
  if (beforeInput_) beforeInput_();
  ++busy_;
  input();
  --busy_;
  update();
  announceFocus(*this);
  if (afterInput_) afterInput_();
}

void FormWidget::keyPressEvent(QKeyEvent* event) {
  if (form_.editor() && clipboardKey(event)) {
    event->accept();
    return;
  }
  const std::optional<host::form::KeyInput> key =
      keyInputOf(event->key(), event->modifiers(), event->text());
  // An ignored key passes on to the parent widget.
  if (!key || !form_.editor()) {
    event->ignore();
    return;
  }
  event->accept();
  handle([&] { form_.editor()->pressKey(*key); });
}

void FormWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !form_.editor()) return;
  const Hit hit = hitTest(form_, scale().twips(event->position().toPoint()));
  if (!hit.object) return;
  // A button is pressed on release over it, as push buttons are; the focus stays put.
  if (host::form::UIObject* button = buttonOf(hit.object)) {
    pressedButton_ = button;
    update();
    return;
  }
  int side = 0;
  if (tableFrameAt(scale().twips(event->position().toPoint()), &side) && side != 0) {
    moveLines(scale().twips(event->position().toPoint()), side);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  handle([&] { form_.editor()->click(*hit.object, hit.row); });
}

void FormWidget::mouseMoveEvent(QMouseEvent* event) {
  host::form::UIObject* over =
      buttonOf(hitTest(form_, scale().twips(event->position().toPoint())).object);
  if (over == hoveredButton_) return;
  hoveredButton_ = over;
  update();
}

void FormWidget::leaveEvent(QEvent*) {
  if (!hoveredButton_) return;
  hoveredButton_ = nullptr;
  update();
}

void FormWidget::wheelEvent(QWheelEvent* event) {
  // A notch is 120 eighths of a degree; finer wheels add up to one.
  wheelAngle_ += event->angleDelta().y();
  const int notches = wheelAngle_ / 120;
  // Division and remainder both round toward zero, so either direction works: three turns of 50
  // make 150, which is one notch with 30 kept; -150 gives -1 and -30.
  wheelAngle_ %= 120;
  const QPoint at = scale().twips(event->position().toPoint());
  if (notches == 0 || !tableFrameAt(at, nullptr)) {
    event->ignore();
    return;
  }
  event->accept();
  // Turned away from the clerk, the wheel goes down the lines.
  moveLines(at, -notches);
}

// Climbs from the object hit to its table frame, null if there is none. The side stays 0 unless
// the point is on the scroll bar, which exists only when there are more lines than slots. With
// barTop 1000, barHeight 3000, top 10, shown 5 and count 20, the thumb's middle is 1000 + 3000 *
// 12.5 / 20 = 2875: above it gives -1, from there down 1.
host::form::UIObject* FormWidget::tableFrameAt(QPoint at, int* scrollBarSide) const {
  if (scrollBarSide) *scrollBarSide = 0;
  for (host::form::UIObject* o = hitTest(form_, at).object; o; o = o->container()) {
    if (!o->is(host::form::ObjectClass::kTableFrame)) continue;
    host::form::UIObject* record = rowRecord(*o);
    const TableRows rows = tableRows(form_.editor(), *o);
    if (scrollBarSide && record && rows.count > rows.shown) {
      const QPoint frameAt = pageOrigin(*o);
      const int barLeft = frameAt.x() + record->spec().x + record->spec().w;
      const int barTop = frameAt.y() + record->spec().y;
      const int barHeight = o->spec().h - record->spec().y;
      if (at.x() >= barLeft && at.y() >= barTop) {
        // The thumb stands where the lines shown stand among all of them.
        const double thumbMiddle =
            barTop + barHeight * (rows.top + rows.shown / 2.0) / std::max(1, rows.count);
        *scrollBarSide = at.y() < thumbMiddle ? -1 : 1;
      }
    }
    return o;
  }
  return nullptr;
}

// Lines move by arrow keys sent to the editor, one per line, so the current line moves rather than
// just the view. F4 goes first when the focused field is not in the detail view.
bool FormWidget::moveLines(QPoint at, int lines) {
  if (!form_.editor() || !tableFrameAt(at, nullptr)) return false;
  setFocus(Qt::MouseFocusReason);
  host::form::Editor& editor = *form_.editor();
  const auto press = [&](int vk) {
    editor.pressKey(host::form::KeyInput{vk, "", false, false, false});
  };
  handle([&] {
    host::form::UIObject* focused = editor.focusField();
    if (!focused || editor.viewOf(*focused) != editor.detail()) press(host::form::VK_F4);
    for (int n = 0; n < std::abs(lines); ++n)
      press(lines > 0 ? host::form::VK_DOWN : host::form::VK_UP);
  });
  return true;
}

// The caller must have checked that there is an editor. True means the key was used, even when an
// empty field left the clipboard as it was.
bool FormWidget::clipboardKey(QKeyEvent* event) {
  const bool copy = event->matches(QKeySequence::Copy), cut = event->matches(QKeySequence::Cut),
             paste = event->matches(QKeySequence::Paste);
  host::form::Editor& editor = *form_.editor();
  host::form::UIObject* field = editor.focusField();
  if (!(copy || cut || paste) || !field) return false;
  if (copy || cut) {
    // The field's whole text: an edit region selects all of it or nothing.
    const std::string text = editor.displayText(*field);
    if (!text.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    if (cut && !text.empty()) {
      handle([&] {
        if (!editor.editSelectsAll()) {
          editor.pressKey(host::form::KeyInput{host::form::VK_HOME, "", false, false, false});
          for (std::size_t n = 0; n < text.size(); ++n)
            editor.pressKey(host::form::KeyInput{host::form::VK_DELETE, "", false, false, false});
        } else {
          editor.pressKey(host::form::KeyInput{host::form::VK_BACK, "", false, false, false});
        }
      });
    }
    return true;
  }
  // A cell is typed, a key at a time, each passing what a typed key passes, the touch of the
  // record first; a spreadsheet's rows in the table frame are line items (clerk::paste).
  const std::string pasted = QGuiApplication::clipboard()->text().toStdString();
  handle([&] { clerk::paste(form_, pasted); });
  return true;
}

void FormWidget::mouseReleaseEvent(QMouseEvent* event) {
  host::form::UIObject* pressed = pressedButton_;
  // Cleared before the click, so that paints during the button's action show it raised. A release
  // anywhere else clicks nothing.
  pressedButton_ = nullptr;
  if (!pressed || event->button() != Qt::LeftButton) return;
  update();
  const Hit hit = hitTest(form_, scale().twips(event->position().toPoint()));
  if (buttonOf(hit.object) != pressed) return;
  handle([&] { form_.editor()->click(*pressed, std::nullopt); });
}

void FormWidget::pressButton(host::form::UIObject& button) {
  if (!form_.editor()) return;
  handle([&] { form_.editor()->click(button, std::nullopt); });
}

void FormWidget::menuCommand(int actionId) {
  if (!form_.editor()) return;
  handle([&] { form_.editor()->menu(actionId); });
}

void FormWidget::refreshFromStore() {
  if (busy_ > 0 || !form_.editor()) return;
  ++busy_;
  form_.runQueued();
  form_.editor()->refresh();
  --busy_;
  update();
  announceFocus(*this);
  if (afterInput_) afterInput_();
}

// Refusing lets Tab and Backtab reach keyPressEvent() instead of moving the focus to another
// widget.
bool FormWidget::focusNextPrevChild(bool) { return false; }

// The caret is drawn only while the widget has the focus, so gaining or losing it needs a repaint.
void FormWidget::focusInEvent(QFocusEvent*) { update(); }

void FormWidget::focusOutEvent(QFocusEvent*) { update(); }

}  // namespace app::window
