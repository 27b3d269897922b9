#pragma once
// The one widget that shows the form: it paints the host's object tree and hands every key
// press, click and menu command to the form's editor, which runs them through the host's
// event path. Nothing here changes a record by itself.

#include <QWidget>
#include <functional>

#include "app/window/form_painter.h"
#include "app/window/twips.h"

namespace host::form {
class Form;
class UIObject;
}  // namespace host::form

namespace app::window {

class FormWidget final : public QWidget {
 public:
  // `form` must have its editor open and outlive the widget.
  explicit FormWidget(host::form::Form& form, QWidget* parent = nullptr);

  host::form::Form& form() const { return form_; }

  // Called as each input (a key, a click, a menu command) begins, before the host has it.
  void setBeforeInput(std::function<void()> beforeInput) { beforeInput_ = std::move(beforeInput); }
  // Called after each input the host has handled, to bring the rest of the window up to date.
  void setAfterInput(std::function<void()> afterInput) { afterInput_ = std::move(afterInput); }

  // A push of `button` (a button of the form), as a click on it makes.
  void pressButton(host::form::UIObject& button);
  // A menu command (an action id), delivered as the host's menu event.
  void menuCommand(int actionId);
  // Reads again what the store holds, unless an input is being handled (a dialog of it may be
  // open): other clerks' posted changes show without a key being pressed.
  void refreshFromStore();
  // True while an input is being handled, modal dialogs included.
  bool isBusy() const { return busy_ > 0; }

  // 1.0 is 100 %; at the screen's real dpi.
  double zoom() const { return zoom_; }
  void setZoom(double zoom);
  TwipScale scale() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Over the table frame, a notch moves one line, as Up and Down do.
  void wheelEvent(QWheelEvent* event) override;
  // Tab and Shift+Tab belong to the form, not to moving between Qt widgets.
  bool focusNextPrevChild(bool next) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Runs one input with the busy mark set, then repaints and tells the window.
  void handle(const std::function<void()>& input);
  // Ctrl+C, Ctrl+X and Ctrl+V in the field being edited; false for any other key.
  bool clipboardKey(QKeyEvent* event);
  // One line down (`lines` > 0) or up through the table frame at `at` (in twips), as the keys
  // move: into the frame first, as F4 goes, when the focus is elsewhere. False when `at` is
  // not over a table frame.
  bool moveLines(QPoint at, int lines);
  // The table frame at `at` (twips), if any, and whether `at` is on its scroll bar's upper
  // or lower part (-1, 1; 0 elsewhere).
  host::form::UIObject* tableFrameAt(QPoint at, int* scrollBarSide) const;

  host::form::Form& form_;
  std::function<void()> beforeInput_;
  std::function<void()> afterInput_;
  host::form::UIObject* pressedButton_ = nullptr;
  host::form::UIObject* hoveredButton_ = nullptr;
  int wheelAngle_ = 0;  // eighths of a degree turned and not yet moved by
  EditScroll editScroll_;
  double zoom_ = 1.0;
  int busy_ = 0;
};

}  // namespace app::window
