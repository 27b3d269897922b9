#include "app/window/form_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "app/window/form_painter.h"
#include "app/window/hit_test.h"
#include "app/window/key_input.h"
#include "host/form/form.h"
#include "host/form/ui_object.h"

namespace app::window {

namespace {

host::form::UIObject* buttonOf(host::form::UIObject* o) {
  for (; o; o = o->container()) {
    if (o->is(host::form::ObjectClass::kButton)) return o;
  }
  return nullptr;
}

}  // namespace

FormWidget::FormWidget(host::form::Form& form, QWidget* parent) : QWidget(parent), form_(form) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedSize(sizeHint());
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
  painter.fillRect(rect(), palette().window());
  paintForm(painter, form_, scale(), {hasFocus(), pressedButton_, &editScroll_});
}

void FormWidget::handle(const std::function<void()>& input) {
  if (beforeInput_) beforeInput_();
  ++busy_;
  input();
  --busy_;
  update();
  if (afterInput_) afterInput_();
}

void FormWidget::keyPressEvent(QKeyEvent* event) {
  const std::optional<host::form::KeyInput> key =
      keyInputOf(event->key(), event->modifiers(), event->text());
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
  setFocus(Qt::MouseFocusReason);
  handle([&] { form_.editor()->click(*hit.object, hit.row); });
}

void FormWidget::mouseReleaseEvent(QMouseEvent* event) {
  host::form::UIObject* pressed = pressedButton_;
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
  if (afterInput_) afterInput_();
}

bool FormWidget::focusNextPrevChild(bool) { return false; }

void FormWidget::focusInEvent(QFocusEvent*) { update(); }

void FormWidget::focusOutEvent(QFocusEvent*) { update(); }

}  // namespace app::window
