/*
 * Checks the conversions between key names, key presses and typed text that scenario scripts rely
 * on. One table drives most of it: each name is parsed, the resulting press is compared field by
 * field in effect, and its virtual key code, its typed text and its canonical name are derived
 * from that press. Separate tests turn whole strings into presses and join what the presses type
 * back into a string. Names and text that no key stands for must give an empty optional, not a
 * partial result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/scenario/script.h"

namespace scenario {
namespace {

using Named = KeyPress::Named;

// The flags are positional, in the order Ctrl, Alt, Shift, so `named(Named::kTab, false, false,
// true)` is Shift+Tab.
KeyPress named(Named key, bool ctrl = false, bool alt = false, bool shift = false) {
  KeyPress press;
  press.named = key;
  press.ctrl = ctrl;
  press.alt = alt;
  press.shift = shift;
  return press;
}

// `c` holds one code point as UTF-8, so it may be several bytes long: the euro sign takes three.
KeyPress character(std::string c, bool ctrl = false, bool alt = false, bool shift = false) {
  KeyPress press = named(Named::kCharacter, ctrl, alt, shift);
  press.character = std::move(c);
  return press;
}

struct KeyCase {
  std::string name;
  KeyPress key;
  // 0 for a character that is neither an ASCII letter nor a digit.
  int virtualKey;
  // Empty when the press types nothing: an editing or function key, or a character held with Ctrl
  // or Alt.
  std::string typed;
};

// Names match in any case, but a lone character keeps its own: "a" and "A" share code 65 and type
// different text. Shift raises a letter ("Shift+a" types "A") yet leaves "1" as it is, since no
// keyboard layout is applied. In "Ctrl++" the first plus separates and the second is the key.
const std::vector<KeyCase> kGoodKeys = {
    {"Tab", named(Named::kTab), 9, ""},
    {"tab", named(Named::kTab), 9, ""},
    {"ENTER", named(Named::kEnter), 13, ""},
    {"Esc", named(Named::kEsc), 27, ""},
    {"Backspace", named(Named::kBackspace), 8, ""},
    {"Delete", named(Named::kDelete), 46, ""},
    {"insert", named(Named::kInsert), 45, ""},
    {"Home", named(Named::kHome), 36, ""},
    {"End", named(Named::kEnd), 35, ""},
    {"PgUp", named(Named::kPgUp), 33, ""},
    {"pgdn", named(Named::kPgDn), 34, ""},
    {"Left", named(Named::kLeft), 37, ""},
    {"Up", named(Named::kUp), 38, ""},
    {"Right", named(Named::kRight), 39, ""},
    {"Down", named(Named::kDown), 40, ""},
    {"Space", named(Named::kSpace), 32, " "},
    {" ", named(Named::kSpace), 32, " "},
    {"F1", named(Named::kF1), 112, ""},
    {"f9", named(Named::kF9), 120, ""},
    {"F10", named(Named::kF10), 121, ""},
    {"F12", named(Named::kF12), 123, ""},
    {"a", character("a"), 65, "a"},
    {"A", character("A"), 65, "A"},
    {"z", character("z"), 90, "z"},
    {"0", character("0"), 48, "0"},
    {"9", character("9"), 57, "9"},
    {"F", character("F"), 70, "F"},
    {"+", character("+"), 0, "+"},
    {"#", character("#"), 0, "#"},
    {"\"", character("\""), 0, "\""},
    {"\xC3\xA9", character("\xC3\xA9"), 0, "\xC3\xA9"},                          // é
    {"\xE2\x82\xAC", character("\xE2\x82\xAC"), 0, "\xE2\x82\xAC"},              // €
    {"\xF0\x9F\x98\x80", character("\xF0\x9F\x98\x80"), 0, "\xF0\x9F\x98\x80"},  // emoji
    {"Ctrl++", character("+", true), 0, ""},
    {"Shift++", character("+", false, false, true), 0, "+"},
    {"Ctrl+Delete", named(Named::kDelete, true), 46, ""},
    {"Shift+Tab", named(Named::kTab, false, false, true), 9, ""},
    {"Ctrl+Shift+F", character("F", true, false, true), 70, ""},
    {"shift+CTRL+f", character("f", true, false, true), 70, ""},
    {"Ctrl+F", character("F", true), 70, ""},
    {"Alt+x", character("x", false, true), 88, ""},
    {"Ctrl+Alt+Shift+F10", named(Named::kF10, true, true, true), 121, ""},
    {"Shift+a", character("a", false, false, true), 65, "A"},
    {"Shift+1", character("1", false, false, true), 49, "1"},
    {"Shift+Space", named(Named::kSpace, false, false, true), 32, " "},
    {"Ctrl+Space", named(Named::kSpace, true), 32, ""},
    {"Shift+Enter", named(Named::kEnter, false, false, true), 13, ""},
};

TEST(ScenarioKeysTest, ParsesNamesModifiersAndCharacters) {
  for (const KeyCase& c : kGoodKeys) {
    SCOPED_TRACE("key '" + c.name + "'");
    const std::optional<KeyPress> key = parseKey(c.name);
    // Stops at the first name that does not parse, because the checks below dereference the
    // result.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, c.key);
    EXPECT_EQ(virtualKeyCode(*key), c.virtualKey);
    EXPECT_EQ(typedText(*key), c.typed);
    // The round trip compares presses, not spellings: "pgdn" comes back as "PgDn" and still yields
    // the same press.
    EXPECT_EQ(parseKey(keyName(*key)), key) << keyName(*key);
  }
}

TEST(ScenarioKeysTest, CanonicalNameOrdersModifiers) {
  EXPECT_EQ(keyName(*parseKey("shift+alt+ctrl+pgdn")), "Ctrl+Alt+Shift+PgDn");
  EXPECT_EQ(keyName(*parseKey("ctrl++")), "Ctrl++");
  EXPECT_EQ(keyName(*parseKey("esc")), "Esc");
}

TEST(ScenarioKeysTest, RefusesWhatIsNotAKey) {
  // A raw tab or newline is refused here although the names "Tab" and "Enter" are accepted. A
  // repeated modifier is caught even when the two are apart and differ in case.
  const std::vector<std::string> bad = {
      "",
      "Ctrl+",  // a modifier with no key
      "Ctrl+Shift+",
      "Ctrl+Ctrl+X",  // a modifier twice
      "Shift+Ctrl+shift+Tab",
      "F0",
      "F13",
      "Tabs",
      "ab",  // two characters
      "Ctrl+ab",
      "Control+X",
      "+Ctrl",
      "\n",
      "\t",
      "\x7F",
      "\xC3",              // truncated UTF-8
      "\xC0\x80",          // overlong
      "\xE0\x80\xAF",      // overlong
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xED\xA0\x80",      // a surrogate
      "\xC2\x85",          // a C1 control character
      "\xFF",
      "\xC3\xA9\xC3\xA9",  // two code points
  };
  for (const std::string& name : bad) {
    EXPECT_EQ(parseKey(name), std::nullopt) << "key '" << name << "'";
  }
}

TEST(ScenarioKeysTest, TextBecomesOneKeyPressPerCharacter) {
  // Twelve bytes become nine presses. The capital B carries no Shift flag, and newline and tab
  // become the named Enter and Tab.
  const std::optional<std::vector<KeyPress>> keys = keysForText("aB 1\n\t+\xC3\xA9\xE2\x82\xAC");
  ASSERT_TRUE(keys.has_value());
  const std::vector<KeyPress> expected = {
      character("a"), character("B"),        named(Named::kSpace),
      character("1"), named(Named::kEnter),  named(Named::kTab),
      character("+"), character("\xC3\xA9"), character("\xE2\x82\xAC"),
  };
  EXPECT_EQ(*keys, expected);
}

TEST(ScenarioKeysTest, TypingPrintableTextReproducesIt) {
  // Newline and tab are left out because Enter and Tab type no text, so they could not be
  // reproduced.
  const std::string text = "Acme Ltd, 12 Main St. #4 \"North\" \\ caf\xC3\xA9 \xF0\x9F\x98\x80";
  const std::optional<std::vector<KeyPress>> keys = keysForText(text);
  ASSERT_TRUE(keys.has_value());
  std::string typed;
  for (const KeyPress& key : *keys) typed += typedText(key);
  EXPECT_EQ(typed, text);
  // Empty text succeeds with no presses, which differs from the empty optional of a refusal.
  EXPECT_EQ(keysForText(""), std::vector<KeyPress>{});
}

TEST(ScenarioKeysTest, TextWithCharactersNoKeyTypesIsRefused) {
  // One bad character refuses the whole text, even after good ones. The explicit length 3 keeps
  // the embedded NUL; without it the string would end at "a", which is valid.
  const std::vector<std::string> bad = {"a\rb", std::string("a\0b", 3), "\x01",     "x\x7F",
                                        "\xFF", "ab\xE2\x82",           "\xC2\x9B", "\xE0\x80\xAF"};
  for (const std::string& text : bad) {
    EXPECT_EQ(keysForText(text), std::nullopt) << "text '" << text << "'";
  }
}

}  // namespace
}  // namespace scenario
