#pragma once
// The keys a scenario script presses, by name, and what each types.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scenario {

// One key press as a script names it: a named key or one printable character, with the modifiers
// held down.
//
// Names (case-insensitive): Tab, Enter, Esc, Backspace, Delete, Insert, Home, End, PgUp, PgDn, Up,
// Down, Left, Right, Space, F1 to F12, or any single printable character (one UTF-8 code point;
// `" "` is Space). Modifiers `Ctrl+`, `Alt+`, `Shift+` come in front in any order, each at most
// once: `Ctrl+Delete`, `Shift+Tab`, `Ctrl+Shift+F`. A `+` after the modifiers is the plus key: `+`,
// `Ctrl++`.
struct KeyPress {
  enum class Named {
    kCharacter,  // the key that types `character`
    kTab,
    kEnter,
    kEsc,
    kBackspace,
    kDelete,
    kInsert,
    kHome,
    kEnd,
    kPgUp,
    kPgDn,
    kUp,
    kDown,
    kLeft,
    kRight,
    kSpace,
    kF1,
    kF2,
    kF3,
    kF4,
    kF5,
    kF6,
    kF7,
    kF8,
    kF9,
    kF10,
    kF11,
    kF12,
  };

  Named named = Named::kCharacter;
  // For kCharacter: the character as written, one UTF-8 encoded code point (`a` and `A` are both
  // kept as written). Empty for a named key.
  std::string character;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;

  bool operator==(const KeyPress&) const = default;
};

// The key press `name` names, or nullopt for a name that is not a key (also for a modifier given
// twice or a modifier with no key after it, `Ctrl+`).
std::optional<KeyPress> parseKey(std::string_view name);

// The key's canonical name, modifiers in the order Ctrl, Alt, Shift: `Ctrl+Shift+F`, `PgDn`, `é`.
// parseKey(keyName(key)) == key.
std::string keyName(const KeyPress& key);

// The Windows virtual-key code of the key: VK_TAB 9, VK_RETURN 13, VK_ESCAPE 27, VK_BACK 8,
// VK_DELETE 46, VK_INSERT 45, VK_HOME 36, VK_END 35, VK_PRIOR 33 (PgUp), VK_NEXT 34 (PgDn), VK_LEFT
// 37, VK_UP 38, VK_RIGHT 39, VK_DOWN 40, VK_SPACE 32, VK_F1 112 to VK_F12 123; a letter `a`-`z` or
// `A`-`Z` gives its upper case code 65 to 90, a digit 48 to 57. Any other character gives 0: which
// key types it depends on the keyboard layout, so the key is known by its character alone.
int virtualKeyCode(const KeyPress& key);

// The text the key press types into a field being edited, empty when it types nothing:
//   - a character key types its character as written (`a` types "a", `A` types "A"); with Shift an
//     ASCII letter types its upper case (`Shift+a` types "A"), any other character itself;
//   - Space types " ", with or without Shift;
//   - with Ctrl or Alt held nothing is typed (`Ctrl+F`, `Ctrl+Space` are commands);
//   - every other named key types nothing (Enter and Tab move between fields).
std::string typedText(const KeyPress& key);

// The key presses that type `text`, one per character: a printable character is its character
// key (as written, no Shift), a space is Space, a line feed is Enter and a tab is Tab. nullopt when
// the text holds a character no key types (any other control character) or is not well-formed
// UTF-8. For each printable character c, typedText of its key press is c.
std::optional<std::vector<KeyPress>> keysForText(std::string_view text);

}  // namespace scenario
