#pragma once
// Scenario scripts, the headless driver's input: a script file read into typed commands, each with
// its line number, and the keys a script presses.
//
// The script format is fixed: scripts written by other people depend on it. New commands and new
// expect forms may be added; the meaning of what parses today must not change.
//
// Lines. One command per line. A line that is blank, or whose first character other than spaces and
// tabs is `#`, is ignored; a `#` later in a line is an ordinary character. A trailing carriage
// return (a file saved with CRLF line ends) and a UTF-8 byte order mark at the start of the file
// are dropped.
//
// Words. Words are separated by spaces and tabs. A word that starts with `"` is quoted: it runs to
// the next unescaped `"`, may hold spaces, and may be empty (`""`). Inside quotes `\n` is a line
// feed, `\"` a quote and `\\` a backslash. These are parse errors, so that nothing is read in a
// way its author may not have meant:
//   - a quote with no closing quote on its line ("unterminated quote");
//   - any other escape inside quotes, such as `\t` ("unknown escape");
//   - a closing quote followed directly by more text, as in `"ab"c`;
//   - a `"` inside an unquoted word, as in `O"Brien` (write `"O\"Brien"`; the quote key is
//     `key "\""`).
// Outside quotes a backslash is an ordinary character (`type C:\temp`).
//
// Commands. Command names and expect forms are lower case, exactly as listed at `Action`. Every
// command takes exactly the words it names: `type hello world` is an error (quote the text:
// `type "hello world"`). Numbers are whole decimal numbers without a sign; leading zeros are
// allowed. Menu items and key names are case-insensitive; every other word is kept as written.
// Names (USER, OBJECT, FIELD, TABLE) must not be empty; a TEXT or TITLE may be (`""`).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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

// ---- Commands, one struct per command or expect form; "TEXT" is one word, quoted if need be.

enum class MenuItem {
  kEdit,
  kClose,
  kInsert,
  kDelete,
  kPost,
  kCancel,
  kNext,
  kPrior,
  kFirst,
  kLast,
  kSearch
};

// The item's name as the menu shows it: "Edit", "Close", ...
std::string_view menuItemName(MenuItem item);

enum class FormMode { kEdit, kBrowse };

// `init [N]`: install fresh shared tables with the counter at N (1 to 999999999999, default 1).
struct Init {
  std::int64_t counter = 1;
  bool operator==(const Init&) const = default;
};
// `as USER`. USER is non-empty and is not `.` or `..` and holds no `/` or `\`: it names the user's
// private directory.
struct As {
  std::string user;
  bool operator==(const As&) const = default;
};
// `open`
struct Open {
  bool operator==(const Open&) const = default;
};
// `close`
struct Close {
  bool operator==(const Close&) const = default;
};
// `key KEY`
struct Key {
  KeyPress key;
  bool operator==(const Key&) const = default;
};
// `type TEXT`; `keys` are keysForText(text), so a text no key can type is a parse error.
struct Type {
  std::string text;
  std::vector<KeyPress> keys;
  bool operator==(const Type&) const = default;
};
// `click OBJECT [ROW]`, ROW from 1.
struct Click {
  std::string object;
  std::optional<std::int64_t> row;
  bool operator==(const Click&) const = default;
};
// `menu ITEM`
struct Menu {
  MenuItem item = MenuItem::kEdit;
  bool operator==(const Menu&) const = default;
};
// `answer TEXT`
struct Answer {
  std::string text;
  bool operator==(const Answer&) const = default;
};
// `crash`
// An extension: adds the demo invoices to the shared tables, their keys drawn from the counter.
struct Demo {
  bool operator==(const Demo&) const = default;
};
struct Crash {
  bool operator==(const Crash&) const = default;
};
// `wait MS`, MS from 0.
struct Wait {
  std::int64_t milliseconds = 0;
  bool operator==(const Wait&) const = default;
};
// `show`
struct Show {
  bool operator==(const Show&) const = default;
};
// `expect dialog TITLE [TEXT]`
struct ExpectDialog {
  std::string title;
  std::optional<std::string> text;
  bool operator==(const ExpectDialog&) const = default;
};
// `expect no-dialog`
struct ExpectNoDialog {
  bool operator==(const ExpectNoDialog&) const = default;
};
// `expect status TEXT`
struct ExpectStatus {
  std::string text;
  bool operator==(const ExpectStatus&) const = default;
};
// `expect mode edit` / `expect mode browse`
struct ExpectMode {
  FormMode mode = FormMode::kBrowse;
  bool operator==(const ExpectMode&) const = default;
};
// `expect open`
struct ExpectOpen {
  bool operator==(const ExpectOpen&) const = default;
};
// `expect closed`
struct ExpectClosed {
  bool operator==(const ExpectClosed&) const = default;
};
// `expect focus OBJECT`
struct ExpectFocus {
  std::string object;
  bool operator==(const ExpectFocus&) const = default;
};
// `expect value FIELD [ROW] TEXT`: with three words the middle one is the ROW.
struct ExpectValue {
  std::string field;
  std::optional<std::int64_t> row;
  std::string text;
  bool operator==(const ExpectValue&) const = default;
};
// `expect blank FIELD [ROW]`
struct ExpectBlank {
  std::string field;
  std::optional<std::int64_t> row;
  bool operator==(const ExpectBlank&) const = default;
};
// `expect rows N`
struct ExpectRows {
  std::int64_t rows = 0;
  bool operator==(const ExpectRows&) const = default;
};
// `expect count TABLE N`; TABLE as written (`MASTER.DB`, `:priv:DETAIL.DB`, ...).
struct ExpectCount {
  std::string table;
  std::int64_t records = 0;
  bool operator==(const ExpectCount&) const = default;
};
// `expect absent TABLE`
struct ExpectAbsent {
  std::string table;
  bool operator==(const ExpectAbsent&) const = default;
};
// `expect counter N`
struct ExpectCounter {
  std::int64_t counter = 0;
  bool operator==(const ExpectCounter&) const = default;
};
// `expect lock INVOICE USER`. INVOICE is written with 1 to 12 digits and kept as its 12-digit key:
// `42` and `000000000042` are both "000000000042".
struct ExpectLock {
  std::string invoice;
  std::string user;
  bool operator==(const ExpectLock&) const = default;
};
// `expect nolock INVOICE`
struct ExpectNoLock {
  std::string invoice;
  bool operator==(const ExpectNoLock&) const = default;
};

using Action =
    std::variant<Init, Demo, As, Open, Close, Key, Type, Click, Menu, Answer, Crash, Wait, Show,
                 ExpectDialog, ExpectNoDialog, ExpectStatus, ExpectMode, ExpectOpen, ExpectClosed,
                 ExpectFocus, ExpectValue, ExpectBlank, ExpectRows, ExpectCount, ExpectAbsent,
                 ExpectCounter, ExpectLock, ExpectNoLock>;

struct Command {
  int line = 0;  // 1-based line of the script the command was written on
  Action action;
  bool operator==(const Command&) const = default;
};

struct Script {
  std::string file;               // as given to parseScript or loadScript, for messages
  std::vector<Command> commands;  // in script order
};

// Why a script cannot be played. The driver prints toString() and exits with status 2.
struct ParseError {
  std::string file;
  int line = 0;  // 0 when the file itself cannot be read
  std::string message;

  // "file:line: message", or "file: message" for line 0.
  std::string toString() const;
};

// Parses a whole script; the first error ends the parse. `fileName` only names the script in
// Script::file and in the error.
std::variant<Script, ParseError> parseScript(std::string_view text, std::string fileName);

// Reads and parses the script file at `path`. A file that cannot be read is an error with line 0.
std::variant<Script, ParseError> loadScript(const std::string& path);

}  // namespace scenario
