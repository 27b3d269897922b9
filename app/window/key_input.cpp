/*
 * Builds the host's key press from a Qt key code, the modifiers held and the text the key
 * produced. Modifier keys are turned away first; then the code is looked up, the text is kept if
 * it qualifies, and a press left with neither code nor text is dropped.
 */
#include "app/window/key_input.h"

#include "host/form/host_constants.h"

namespace app::window {

namespace {

using namespace host::form;

// The range arithmetic relies on letters, digits and F1 to F12 being consecutive in both
// numberings: Qt::Key_C gives 'A' + 2, which is 'C'. A result of 0 means no code, and keyInputOf()
// then depends on the text.
int virtualKeyOf(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return VK_F1 + (qtKey - Qt::Key_F1);
  switch (qtKey) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Space:
      return VK_SPACE;
    default:
      return 0;
  }
}

bool isModifierKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_unknown:
      return true;
    default:
      return false;
  }
}

// One unprintable character rejects the whole text, so Enter's carriage return travels as
// VK_RETURN alone.
bool printable(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    if (!c.isPrint()) return false;
  }
  return true;
}

}  // namespace

std::optional<KeyInput> keyInputOf(int qtKey, Qt::KeyboardModifiers modifiers,
                                   const QString& text) {
  if (isModifierKey(qtKey)) return std::nullopt;
  KeyInput key;
  key.vk = virtualKeyOf(qtKey);
  key.ctrl = modifiers.testFlag(Qt::ControlModifier);
  key.alt = modifiers.testFlag(Qt::AltModifier);
  key.shift = modifiers.testFlag(Qt::ShiftModifier) || qtKey == Qt::Key_Backtab;
  // Ctrl+S therefore goes out as code 'S' with ctrl set and empty text, so it cannot be taken for
  // typing.
  if (!key.ctrl && !key.alt && printable(text)) key.text = text.toStdString();
  // An "é" has code 0 but is kept for its text; F13 with no text is dropped.
  if (key.vk == 0 && key.text.empty()) return std::nullopt;
  return key;
}

}  // namespace app::window
