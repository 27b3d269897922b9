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
// feed, `\t` a tab, `\"` a quote and `\\` a backslash. These are parse errors, so that nothing
// is read in a way its author may not have meant:
//   - a quote with no closing quote on its line ("unterminated quote");
//   - any other escape inside quotes, such as `\r` ("unknown escape");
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

#include "app/scenario/keys.h"

namespace scenario {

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
// `paste TEXT`: TEXT from the clipboard into the object with the focus, as Ctrl+V pastes it
// (clerk::paste); a spreadsheet's rows are lines of tab-separated cells.
struct Paste {
  std::string text;
  bool operator==(const Paste&) const = default;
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
// `filter FIELD [TEXT]`: without TEXT the filter on FIELD's data object is removed.
struct Filter {
  std::string field;
  std::optional<std::string> text;
  bool operator==(const Filter&) const = default;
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

// `expect held INVOICE` (held true) / `expect stale INVOICE` (held false): Entitylk has a record
// for the invoice whose record lock a running form holds / that no running form holds.
struct ExpectLockState {
  std::string invoice;
  bool held = false;
  bool operator==(const ExpectLockState&) const = default;
};

// `expect history INVOICE N`: the invoice's history holds N entries (commits, rollbacks,
// deletes, takeovers).
struct ExpectHistory {
  std::string invoice;
  std::int64_t entries = 0;
  bool operator==(const ExpectHistory&) const = default;
};

using Action = std::variant<Init, Demo, As, Open, Close, Key, Type, Click, Menu, Answer, Crash,
                            Wait, Show, Filter, Paste, ExpectDialog, ExpectNoDialog, ExpectStatus,
                            ExpectMode, ExpectOpen, ExpectClosed, ExpectFocus, ExpectValue,
                            ExpectBlank, ExpectRows, ExpectCount, ExpectAbsent, ExpectCounter,
                            ExpectLock, ExpectNoLock, ExpectLockState, ExpectHistory>;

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

// The longest script loadScript reads: far beyond any a person or a generator writes.
inline constexpr std::size_t kMaxScriptBytes = std::size_t{16} << 20;

// Reads and parses the script file at `path`. A file that cannot be read, or that is longer
// than kMaxScriptBytes, is an error with line 0.
std::variant<Script, ParseError> loadScript(const std::string& path);

}  // namespace scenario
