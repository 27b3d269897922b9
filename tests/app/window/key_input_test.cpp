// Qt's key events become the host's key presses: virtual-key codes, typed text, modifiers.

#include "app/window/key_input.h"

#include <gtest/gtest.h>

#include "host/form/host_constants.h"

namespace {

using app::window::keyInputOf;
using namespace host::form;

// Checks keyInputOf, which turns a Qt key, its modifiers and its text into an optional host key
// press. A table pairs Qt input with the expected code, text and modifier flags, and one loop
// compares the rows field by field. A second test covers keys that must give no key press at all.
struct KeyCase {
  const char* what;
  int qtKey;
  Qt::KeyboardModifiers modifiers;
  // The text as Qt delivers it, which may hold a control character, such as "\t" for Tab.
  QString text;
  // Letters use their capital's code whether or not Shift is held. It is 0 for a key without a
  // code, such as the period, which still types its text.
  int vk;
  // Empty when the key is a command: Ctrl+F arrives with "\x06" and Alt+X with "x", yet neither
  // types anything.
  std::string typed;
  // The keypad has no flag here, so keypad 7 expects the same result as the plain digit.
  bool ctrl, alt, shift;
};

TEST(KeyInput, QtKeysBecomeTheHostsKeys) {
  // Backtab shows two inputs folding into one code: it expects VK_TAB like Tab, and just the shift
  // flag tells them apart.
  const KeyCase cases[] = {
      {"letter", Qt::Key_A, {}, "a", 'A', "a", false, false, false},
      {"capital", Qt::Key_A, Qt::ShiftModifier, "A", 'A', "A", false, false, true},
      {"digit", Qt::Key_7, {}, "7", '7', "7", false, false, false},
      {"keypad digit", Qt::Key_7, Qt::KeypadModifier, "7", '7', "7", false, false, false},
      {"punctuation has no code of its own", Qt::Key_Period, {}, ".", 0, ".", false, false, false},
      {"non-ASCII letter", Qt::Key_Eacute, {}, QString::fromUtf8("é"), 0, "é", false, false, false},
      {"space types a blank", Qt::Key_Space, {}, " ", VK_SPACE, " ", false, false, false},
      {"Tab types nothing", Qt::Key_Tab, {}, "\t", VK_TAB, "", false, false, false},
      {"Shift+Tab arrives as Backtab", Qt::Key_Backtab, Qt::ShiftModifier, "", VK_TAB, "", false,
       false, true},
      {"Enter", Qt::Key_Return, {}, "\r", VK_RETURN, "", false, false, false},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", VK_RETURN, "", false, false, false},
      {"Esc", Qt::Key_Escape, {}, "\x1b", VK_ESCAPE, "", false, false, false},
      {"Backspace", Qt::Key_Backspace, {}, "\b", VK_BACK, "", false, false, false},
      {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier, "", VK_DELETE, "", true, false, false},
      {"Insert", Qt::Key_Insert, {}, "", VK_INSERT, "", false, false, false},
      {"PgDn", Qt::Key_PageDown, {}, "", VK_NEXT, "", false, false, false},
      {"PgUp", Qt::Key_PageUp, {}, "", VK_PRIOR, "", false, false, false},
      {"Home", Qt::Key_Home, {}, "", VK_HOME, "", false, false, false},
      {"End", Qt::Key_End, {}, "", VK_END, "", false, false, false},
      {"Up", Qt::Key_Up, {}, "", VK_UP, "", false, false, false},
      {"Down", Qt::Key_Down, {}, "", VK_DOWN, "", false, false, false},
      {"Left", Qt::Key_Left, {}, "", VK_LEFT, "", false, false, false},
      {"Right", Qt::Key_Right, {}, "", VK_RIGHT, "", false, false, false},
      {"F3", Qt::Key_F3, {}, "", VK_F3, "", false, false, false},
      {"F4", Qt::Key_F4, {}, "", VK_F4, "", false, false, false},
      {"F9", Qt::Key_F9, {}, "", VK_F9, "", false, false, false},
      {"F10", Qt::Key_F10, {}, "", VK_F10, "", false, false, false},
      {"F12", Qt::Key_F12, {}, "", VK_F1 + 11, "", false, false, false},
      {"Ctrl+F is a command, types nothing", Qt::Key_F, Qt::ControlModifier, "\x06", 'F', "", true,
       false, false},
      {"Ctrl+Space types nothing", Qt::Key_Space, Qt::ControlModifier, " ", VK_SPACE, "", true,
       false, false},
      {"Alt+letter types nothing", Qt::Key_X, Qt::AltModifier, "x", 'X', "", false, true, false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto key = keyInputOf(c.qtKey, c.modifiers, c.text);
    // An empty optional must not be dereferenced below, so this ends the whole test and later rows
    // are not run.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->vk, c.vk);
    EXPECT_EQ(key->text, c.typed);
    EXPECT_EQ(key->ctrl, c.ctrl);
    EXPECT_EQ(key->alt, c.alt);
    EXPECT_EQ(key->shift, c.shift);
  }
}

TEST(KeyInput, ModifierKeysAloneAreNoKeyPress) {
  for (int qtKey : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_CapsLock}) {
    // No key press is an empty optional, distinct from a press whose code is 0. Shift is passed
    // with all these keys, so a held modifier must not turn them into a press.
    EXPECT_FALSE(keyInputOf(qtKey, Qt::ShiftModifier, "").has_value()) << qtKey;
  }
}

}  // namespace
