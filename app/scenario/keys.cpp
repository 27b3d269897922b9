/*
 * Converts key presses between script names, virtual-key codes and typed text. Two tables drive
 * the naming: one for the named keys, one for the modifiers, and both parsing and printing read
 * them, so the two directions agree. A key in neither table is carried as its UTF-8 character.
 */
#include "app/scenario/keys.h"

#include <array>
#include <utility>

#include "app/scenario/text.h"

namespace scenario {
namespace {

// ---- Keys

struct NamedKey {
  KeyPress::Named named;
  std::string_view name;
  int virtualKey;
};

using N = KeyPress::Named;
// kCharacter has no row, so findNamedKey returns null for it; callers take that as the sign to use
// the character instead. A new Named value needs a row here to be parsed or printed.
constexpr std::array<NamedKey, 27> kNamedKeys{{
    {N::kTab, "Tab", 9},        {N::kEnter, "Enter", 13},
    {N::kEsc, "Esc", 27},       {N::kBackspace, "Backspace", 8},
    {N::kDelete, "Delete", 46}, {N::kInsert, "Insert", 45},
    {N::kHome, "Home", 36},     {N::kEnd, "End", 35},
    {N::kPgUp, "PgUp", 33},     {N::kPgDn, "PgDn", 34},
    {N::kUp, "Up", 38},         {N::kDown, "Down", 40},
    {N::kLeft, "Left", 37},     {N::kRight, "Right", 39},
    {N::kSpace, "Space", 32},   {N::kF1, "F1", 112},
    {N::kF2, "F2", 113},        {N::kF3, "F3", 114},
    {N::kF4, "F4", 115},        {N::kF5, "F5", 116},
    {N::kF6, "F6", 117},        {N::kF7, "F7", 118},
    {N::kF8, "F8", 119},        {N::kF9, "F9", 120},
    {N::kF10, "F10", 121},      {N::kF11, "F11", 122},
    {N::kF12, "F12", 123},
}};

const NamedKey* findNamedKey(KeyPress::Named named) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.named == named) return &key;
  }
  return nullptr;
}

struct Modifier {
  std::string_view prefix;
  bool KeyPress::*flag;
};

// keyName writes prefixes in this order, while parseKey accepts them in any.
constexpr std::array<Modifier, 3> kModifiers{{
    {"Ctrl+", &KeyPress::ctrl},
    {"Alt+", &KeyPress::alt},
    {"Shift+", &KeyPress::shift},
}};

KeyPress characterKey(std::string_view character) {
  KeyPress key;
  key.character = std::string(character);
  return key;
}

KeyPress namedKey(KeyPress::Named named) {
  KeyPress key;
  key.named = named;
  return key;
}

}  // namespace

std::optional<KeyPress> parseKey(std::string_view name) {
  KeyPress key;
  // Passes repeat until one takes no prefix. `Shift+Ctrl+F` loses `Shift+` in the first pass and
  // `Ctrl+` in the second; the third finds nothing and leaves `F`.
  for (bool found = true; found;) {
    found = false;
    for (const Modifier& modifier : kModifiers) {
      const std::size_t length = modifier.prefix.size();
      // Only the prefix with its own `+` is taken, so what is left of `Ctrl++` is the `+` key.
      if (!equalsNoCase(name.substr(0, length), modifier.prefix)) continue;
      if (key.*modifier.flag) return std::nullopt;
      key.*modifier.flag = true;
      name.remove_prefix(length);
      found = true;
    }
  }
  for (const NamedKey& named : kNamedKeys) {
    if (equalsNoCase(name, named.name)) {
      key.named = named.named;
      return key;
    }
  }
  if (name == " ") {
    key.named = N::kSpace;
    return key;
  }
  const std::optional<CodePoint> code = decodeUtf8(name);
  // The code point must span the whole remainder: `ab` decodes to `a` with length 1, not 2, and is
  // refused.
  if (!code || code->length != name.size() || !isPrintable(code->value)) return std::nullopt;
  key.character = std::string(name);
  return key;
}

std::string keyName(const KeyPress& key) {
  std::string name;
  for (const Modifier& modifier : kModifiers) {
    if (key.*modifier.flag) name += modifier.prefix;
  }
  const NamedKey* named = findNamedKey(key.named);
  name += named ? std::string(named->name) : key.character;
  return name;
}

int virtualKeyCode(const KeyPress& key) {
  if (const NamedKey* named = findNamedKey(key.named)) return named->virtualKey;
  // The size is in bytes, so a character beyond ASCII, such as the two-byte `é`, gives 0.
  if (key.character.size() != 1) return 0;
  const char c = key.character[0];
  // `f` and `F` both give 70, the code of the upper case letter.
  if (c >= 'a' && c <= 'z') return host::upperAscii(c);
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  return 0;
}

std::string typedText(const KeyPress& key) {
  // Tested first, so that Ctrl or Alt also silences Space and character keys.
  if (key.ctrl || key.alt) return {};
  if (key.named == N::kSpace) return " ";
  if (key.named != N::kCharacter) return {};
  if (key.shift && key.character.size() == 1) {
    const char c = key.character[0];
    if (c >= 'a' && c <= 'z') return std::string(1, host::upperAscii(c));
  }
  return key.character;
}

std::optional<std::vector<KeyPress>> keysForText(std::string_view text) {
  std::vector<KeyPress> keys;
  while (!text.empty()) {
    const std::optional<CodePoint> code = decodeUtf8(text);
    // A failure anywhere discards the keys gathered so far; the caller never gets part of a text.
    if (!code) return std::nullopt;
    if (code->value == '\n') {
      keys.push_back(namedKey(N::kEnter));
    } else if (code->value == '\t') {
      keys.push_back(namedKey(N::kTab));
    } else if (code->value == ' ') {
      // Tested ahead of the printable case, so a space becomes the same named key that parseKey
      // gives for it.
      keys.push_back(namedKey(N::kSpace));
    } else if (isPrintable(code->value)) {
      keys.push_back(characterKey(text.substr(0, code->length)));
    } else {
      return std::nullopt;
    }
    text.remove_prefix(code->length);
  }
  return keys;
}

}  // namespace scenario
