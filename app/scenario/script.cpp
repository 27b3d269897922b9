/*
 * Turns the text of a scenario script into a list of typed commands, or into the first error with
 * its file and line. loadScript reads the file and hands the text to parseScript, which sends each
 * line that is not ignored through splitWords and parseCommand. parseCommand finds the command in
 * kSyntax, checks the number of words, and only then calls that row's parser, which reads them
 * through an Operands. Problems travel up as messages without a position, which parseScript adds.
 * Nothing is played here, so an error on the last line still means no commands at all.
 */
#include "app/scenario/script.h"

#include <array>
#include <fstream>
#include <limits>
#include <span>
#include <utility>

#include "app/scenario/text.h"

namespace scenario {

namespace {

// Serves both directions: menuItemName goes from item to name, parseMenu from name to item. The
// size must equal the number of rows, because a spare element would be an entry with an empty
// name. parseMenu's error message lists the names by hand and has to follow a change here.
constexpr std::array<std::pair<MenuItem, std::string_view>, 11> kMenuItems{{
    {MenuItem::kEdit, "Edit"},
    {MenuItem::kClose, "Close"},
    {MenuItem::kInsert, "Insert"},
    {MenuItem::kDelete, "Delete"},
    {MenuItem::kPost, "Post"},
    {MenuItem::kCancel, "Cancel"},
    {MenuItem::kNext, "Next"},
    {MenuItem::kPrior, "Prior"},
    {MenuItem::kFirst, "First"},
    {MenuItem::kLast, "Last"},
    {MenuItem::kSearch, "Search"},
}};

}  // namespace

// The view points into string literals and so stays valid for the whole run. An item missing from
// the table gives an empty view.
std::string_view menuItemName(MenuItem item) {
  for (const auto& [each, name] : kMenuItems) {
    if (each == item) return name;
  }
  return {};
}

std::string ParseError::toString() const {
  if (line == 0) return file + ": " + message;
  return file + ":" + std::to_string(line) + ": " + message;
}

namespace {

// ---- Words of a line

struct Problem {
  // Holds no file or line; parseScript adds both when it builds the ParseError.
  std::string message;
};

// Splits a line (without its line end) into words, or says what is wrong with its quoting.
std::variant<std::vector<std::string>, Problem> splitWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    // The end is tested after the blanks are skipped, so trailing blanks add no empty word.
    if (i == line.size()) return words;
    std::string word;
    // Only a quote at the start of a word opens a quoted one. The word is pushed even if nothing
    // stood between the quotes, which is how a script writes an empty TEXT.
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size() && !closed) {
        const char c = line[i++];
        if (c == '"') {
          closed = true;
        } else if (c != '\\') {
          word += c;
        } else if (i == line.size()) {
          // A backslash as the last character has nothing to escape. Leaving the loop with closed
          // still false reports it as an unterminated quote, and keeps the read below inside the
          // line.
          break;
        } else {
          const char escaped = line[i++];
          if (escaped == 'n') {
            word += '\n';
          } else if (escaped == 't') {
            word += '\t';
          } else if (escaped == '"' || escaped == '\\') {
            word += escaped;
          } else {
            return Problem{std::string("unknown escape \\") + escaped +
                           " in a quoted word (use \\n, \\t, \\\" or \\\\)"};
          }
        }
      }
      if (!closed) return Problem{"unterminated quote"};
      // i already stands past the closing quote, so this looks at the character after it. Without
      // the test, "ab"c would be read as two words, ab and c.
      if (i < line.size() && !isBlank(line[i])) {
        return Problem{"a closing quote must end its word"};
      }
    } else {
      // A backslash gets no special treatment in this branch, so C:\temp keeps its backslash and
      // the t.
      for (; i < line.size() && !isBlank(line[i]); ++i) {
        if (line[i] == '"') return Problem{"a quote inside a word (quote the whole word)"};
        word += line[i];
      }
    }
    words.push_back(std::move(word));
  }
}

// ---- Operands

using Parsed = std::variant<Action, Problem>;

// The largest number that fits in 12 digits, the width Operands::invoice gives a key.
constexpr std::int64_t kMaxInitCounter = 999'999'999'999;
// Also serves as a mark: Operands::number leaves the upper end out of its message when max equals
// this.
constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

std::optional<std::int64_t> parseNumber(std::string_view word, std::int64_t min, std::int64_t max) {
  if (word.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tested before the multiplication so that value cannot overflow. With max 9223372036854775807
    // and 922337203685477580 read so far, a 7 passes because (max - 7) / 10 is that same number,
    // while an 8 gives 922337203685477579 and is refused.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value < min) return std::nullopt;
  return value;
}

// The words after a command's name, read one operand at a time. The first operand found wrong
// becomes the problem, named with the command ("click ROW must be ..."); reads after it return
// placeholders that result() never lets out.
class Operands {
 public:
  // The words are only viewed, not copied, so the caller's vector must outlive this object.
  Operands(std::string_view command, std::span<const std::string> words)
      : command_(command), words_(words) {}

  std::size_t size() const { return words_.size(); }
  // The index is not checked. It relies on parseCommand having compared the word count with the
  // row in kSyntax; an optional word needs a look at size() first.
  const std::string& word(std::size_t i) const { return words_[i]; }

  std::string name(std::size_t i, std::string_view what) {
    if (words_[i].empty()) refuse(what, "must not be empty");
    return words_[i];
  }

  std::int64_t number(std::size_t i, std::string_view what, std::int64_t min,
                      std::int64_t max = kNoLimit) {
    if (const std::optional<std::int64_t> value = parseNumber(words_[i], min, max)) return *value;
    std::string range = "from " + std::to_string(min);
    if (max != kNoLimit) range += " to " + std::to_string(max);
    refuse(what, "must be a whole number " + range + ", not '" + words_[i] + "'");
    // A placeholder within the range lets the parser go on building its action; the recorded
    // problem makes result() discard it.
    return min;
  }

  // A line item number from 1, when the script gives word i. No form has more lines than an
  // int counts, and a larger number must not wrap around onto another line.
  std::optional<std::int64_t> row(std::size_t i, std::string_view what) {
    // A missing ROW is not a problem, so parsers can ask for an optional last word without looking
    // at size().
    if (i >= words_.size()) return std::nullopt;
    return number(i, what, 1, std::numeric_limits<int>::max());
  }

  // The 12-digit key of the invoice a script names with 1 to 12 digits.
  std::string invoice(std::size_t i, std::string_view what) {
    constexpr std::size_t kKeyDigits = 12;
    const std::string& word = words_[i];
    // The length test also protects the padding below, where kKeyDigits - word.size() is unsigned
    // and would wrap to a huge count for a longer word.
    if (word.empty() || word.size() > kKeyDigits ||
        word.find_first_not_of("0123456789") != std::string::npos) {
      refuse(what, "must be an invoice number of 1 to 12 digits, not '" + word + "'");
      return {};
    }
    // Fixed width makes equal numbers equal strings: 42 gets ten zeros in front, and 0042 gets
    // eight, for the same key.
    return std::string(kKeyDigits - word.size(), '0') + word;
  }

  void refuse(std::string_view what, std::string_view why) {
    // Later problems are dropped. The parsers read operands inside braces, which C++ evaluates
    // from left to right, so the problem kept is that of the leftmost wrong operand.
    if (!problem_) problem_ = Problem{command_ + " " + std::string(what) + " " + std::string(why)};
  }

  // The action is complete by the time this runs, since it is an argument, so every operand read
  // inside it has already had its chance to record a problem.
  Parsed result(Action action) const {
    if (problem_) return *problem_;
    return action;
  }

 private:
  std::string command_;
  std::span<const std::string> words_;
  std::optional<Problem> problem_;
};

// ---- Commands

template <class Plain>
Parsed parsePlain(Operands&) {
  // The operands go unread because the rows that use this allow no words.
  return Action{Plain{}};
}

Parsed parseInit(Operands& in) {
  // The words are looked at only if there is one; a bare init starts the counter at 1.
  return in.result(Init{in.size() == 0 ? 1 : in.number(0, "N", 1, kMaxInitCounter)});
}

// Any name will do: the private directory is named after it made safe (PrivateDir).
Parsed parseAs(Operands& in) { return in.result(As{in.name(0, "USER")}); }

Parsed parseKeyCommand(Operands& in) {
  const std::optional<KeyPress> key = parseKey(in.word(0));
  if (!key) {
    return Problem{"unknown key '" + in.word(0) +
                   "' (a key name such as Tab, F9 or Ctrl+Delete, or one printable character)"};
  }
  return Action{Key{*key}};
}

Parsed parseType(Operands& in) {
  std::optional<std::vector<KeyPress>> keys = keysForText(in.word(0));
  // The refusal must come before result(), which would otherwise let a Type with an empty key list
  // through.
  if (!keys) in.refuse("TEXT", "holds a character that no key types");
  return in.result(Type{in.word(0), keys ? std::move(*keys) : std::vector<KeyPress>{}});
}

Parsed parseClick(Operands& in) { return in.result(Click{in.name(0, "OBJECT"), in.row(1, "ROW")}); }

Parsed parseMenu(Operands& in) {
  for (const auto& [item, name] : kMenuItems) {
    // Case is ignored here, unlike in command names and in the edit and browse of expect mode.
    if (equalsNoCase(in.word(0), name)) return Action{Menu{item}};
  }
  return Problem{"unknown menu item '" + in.word(0) +
                 "' (Edit, Close, Insert, Delete, Post, Cancel, Next, Prior, First, Last, Search)"};
}

Parsed parseAnswer(Operands& in) { return Action{Answer{in.word(0)}}; }

Parsed parsePaste(Operands& in) { return Action{Paste{in.word(0)}}; }

Parsed parseWait(Operands& in) { return in.result(Wait{in.number(0, "MS", 0)}); }

Parsed parseFilter(Operands& in) {
  std::optional<std::string> text;
  // Text stays unset when the word is left out, which is different from an empty quoted word: the
  // first removes the filter, the second passes on an empty text.
  if (in.size() == 2) text = in.word(1);
  return in.result(Filter{in.name(0, "FIELD"), text});
}

Parsed parseExpectDialog(Operands& in) {
  std::optional<std::string> text;
  if (in.size() == 2) text = in.word(1);
  // The title is read with word() and not name(), because an empty one is allowed.
  return Action{ExpectDialog{in.word(0), text}};
}

Parsed parseExpectStatus(Operands& in) { return Action{ExpectStatus{in.word(0)}}; }

Parsed parseExpectMode(Operands& in) {
  if (in.word(0) == "edit") return Action{ExpectMode{FormMode::kEdit}};
  if (in.word(0) == "browse") return Action{ExpectMode{FormMode::kBrowse}};
  return Problem{"expect mode needs edit or browse, not '" + in.word(0) + "'"};
}

Parsed parseExpectFocus(Operands& in) { return in.result(ExpectFocus{in.name(0, "OBJECT")}); }

// Three words: FIELD ROW TEXT; two: FIELD TEXT.
Parsed parseExpectValue(Operands& in) {
  // Only the count tells the two forms apart. In "expect value Qty 5" the 5 is the TEXT, so row()
  // must not be asked for word 1, which it would take for a line number.
  const bool hasRow = in.size() == 3;
  return in.result(ExpectValue{in.name(0, "FIELD"), hasRow ? in.row(1, "ROW") : std::nullopt,
                               in.word(in.size() - 1)});
}

Parsed parseExpectBlank(Operands& in) {
  return in.result(ExpectBlank{in.name(0, "FIELD"), in.row(1, "ROW")});
}

Parsed parseExpectRows(Operands& in) { return in.result(ExpectRows{in.number(0, "N", 0)}); }

Parsed parseExpectCount(Operands& in) {
  return in.result(ExpectCount{in.name(0, "TABLE"), in.number(1, "N", 0)});
}

Parsed parseExpectAbsent(Operands& in) { return in.result(ExpectAbsent{in.name(0, "TABLE")}); }

Parsed parseExpectCounter(Operands& in) { return in.result(ExpectCounter{in.number(0, "N", 0)}); }

Parsed parseExpectLock(Operands& in) {
  return in.result(ExpectLock{in.invoice(0, "INVOICE"), in.name(1, "USER")});
}

Parsed parseExpectHistory(Operands& in) {
  return in.result(ExpectHistory{in.invoice(0, "INVOICE"), in.number(1, "N", 0)});
}

Parsed parseExpectNoLock(Operands& in) { return in.result(ExpectNoLock{in.invoice(0, "INVOICE")}); }

// The flag is a template argument because Syntax::parse is a plain function pointer that receives
// nothing but the operands; each of the two instances gets its own row in kSyntax.
template <bool kHeld>
Parsed parseExpectLockState(Operands& in) {
  return in.result(ExpectLockState{in.invoice(0, "INVOICE"), kHeld});
}

// How each command is written. An expect form is named with its form word: "expect value".
// Arity is checked here, from the table, so a parser reads only words that are there.
struct Syntax {
  std::string_view name;
  std::string_view operands;  // as in messages: "FIELD [ROW] TEXT"
  // Both limits count the words after the name, and for an expect form after the form word as
  // well.
  std::size_t minWords;
  std::size_t maxWords;
  Parsed (*parse)(Operands&);
};

// To add a command, add its struct to Action, a parser and a row here, and raise the size. A size
// above the number of rows would leave an element with no name and a null parser. The limits must
// agree with what the parser reads through word().
constexpr std::array<Syntax, 33> kSyntax{{
    {"init", "[N]", 0, 1, parseInit},
    {"as", "USER", 1, 1, parseAs},
    {"open", "", 0, 0, parsePlain<Open>},
    {"close", "", 0, 0, parsePlain<Close>},
    {"key", "KEY", 1, 1, parseKeyCommand},
    {"type", "TEXT", 1, 1, parseType},
    {"click", "OBJECT [ROW]", 1, 2, parseClick},
    {"menu", "ITEM", 1, 1, parseMenu},
    {"answer", "TEXT", 1, 1, parseAnswer},
    {"paste", "TEXT", 1, 1, parsePaste},
    {"crash", "", 0, 0, parsePlain<Crash>},
    {"demo", "", 0, 0, parsePlain<Demo>},
    {"wait", "MS", 1, 1, parseWait},
    {"show", "", 0, 0, parsePlain<Show>},
    {"filter", "FIELD [TEXT]", 1, 2, parseFilter},
    {"expect dialog", "TITLE [TEXT]", 1, 2, parseExpectDialog},
    {"expect no-dialog", "", 0, 0, parsePlain<ExpectNoDialog>},
    {"expect status", "TEXT", 1, 1, parseExpectStatus},
    {"expect mode", "edit|browse", 1, 1, parseExpectMode},
    {"expect open", "", 0, 0, parsePlain<ExpectOpen>},
    {"expect closed", "", 0, 0, parsePlain<ExpectClosed>},
    {"expect focus", "OBJECT", 1, 1, parseExpectFocus},
    {"expect value", "FIELD [ROW] TEXT", 2, 3, parseExpectValue},
    {"expect blank", "FIELD [ROW]", 1, 2, parseExpectBlank},
    {"expect rows", "N", 1, 1, parseExpectRows},
    {"expect count", "TABLE N", 2, 2, parseExpectCount},
    {"expect absent", "TABLE", 1, 1, parseExpectAbsent},
    {"expect counter", "N", 1, 1, parseExpectCounter},
    {"expect lock", "INVOICE USER", 2, 2, parseExpectLock},
    {"expect nolock", "INVOICE", 1, 1, parseExpectNoLock},
    {"expect held", "INVOICE", 1, 1, parseExpectLockState<true>},
    {"expect stale", "INVOICE", 1, 1, parseExpectLockState<false>},
    {"expect history", "INVOICE N", 2, 2, parseExpectHistory},
}};

Parsed parseCommand(std::span<const std::string> words) {
  // There must be at least one word. parseScript sees to that by passing over blank lines first.
  std::string name = words[0];
  words = words.subspan(1);
  if (name == "expect") {
    if (words.empty()) return Problem{"expect needs a form, such as expect mode edit"};
    // The form word joins the name, so "expect count MASTER.DB 3" is looked up as "expect count"
    // with two words left.
    name += " " + words[0];
    words = words.subspan(1);
  }
  for (const Syntax& syntax : kSyntax) {
    if (syntax.name != name) continue;
    if (words.size() >= syntax.minWords && words.size() <= syntax.maxWords) {
      Operands operands(name, words);
      return syntax.parse(operands);
    }
    // With a maximum of 0, the only way to get here is too many words, and there are no operands
    // to show.
    if (syntax.maxWords == 0) return Problem{name + " takes no words"};
    std::string message =
        name + (syntax.minWords == 0 ? " takes " : " needs ") + std::string(syntax.operands);
    // An unquoted text is a likely cause: "type hello world" gives "type needs TEXT (quote a word
    // that holds spaces)".
    if (words.size() > syntax.maxWords) message += " (quote a word that holds spaces)";
    return Problem{message};
  }
  // 7 is the length of "expect " with its space, so the message shows just the form word.
  if (name.starts_with("expect ")) return Problem{"unknown expect form '" + name.substr(7) + "'"};
  return Problem{"unknown command '" + name + "'"};
}

// Runs before the line is split, so a lone quote in a comment is not an error.
bool isIgnored(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == '#';
}

}  // namespace

std::variant<Script, ParseError> parseScript(std::string_view text, std::string fileName) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  Script script;
  int lineNumber = 0;
  while (!text.empty()) {
    // Counted before ignored lines are passed over, so the numbers match what an editor shows.
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed has end at npos. substr then takes all that remains, and
    // this clears the text so that the loop stops; end + 1 would wrap to 0 and repeat the line
    // forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (isIgnored(line)) continue;

    auto words = splitWords(line);
    if (auto* problem = std::get_if<Problem>(&words)) {
      // Moving fileName inside the loop is fine because the function returns at once.
      return ParseError{std::move(fileName), lineNumber, std::move(problem->message)};
    }
    Parsed parsed = parseCommand(std::get<std::vector<std::string>>(words));
    if (auto* problem = std::get_if<Problem>(&parsed)) {
      return ParseError{std::move(fileName), lineNumber, std::move(problem->message)};
    }
    script.commands.push_back(Command{lineNumber, std::move(std::get<Action>(parsed))});
  }
  script.file = std::move(fileName);
  return script;
}

std::variant<Script, ParseError> loadScript(const std::string& path) {
  // Binary mode keeps the platform from translating line ends; parseScript drops the carriage
  // returns itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) return ParseError{path, 0, "cannot open the script"};
  // istream::read turns a failing read (a directory, an I/O error) into badbit; iterating the
  // stream buffer directly would let it throw.
  std::string text;
  std::array<char, 4096> buffer;
  // The last, partly filled read fails at the end of the file but still delivers bytes. The
  // gcount() test keeps that piece; the following read delivers none and ends the loop.
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
    text.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    // A script is what a person could write; a file that never ends (/dev/zero) is none.
    if (text.size() > kMaxScriptBytes)
      return ParseError{path, 0,
                        "the script is larger than " + std::to_string(kMaxScriptBytes >> 20) +
                            " MiB: no scenario script is that long"};
  }
  // Reaching the end sets eofbit and failbit as well, so testing fail() here would reject every
  // file. Only badbit means that reading broke off.
  if (in.bad()) return ParseError{path, 0, "cannot read the script"};
  return parseScript(text, path);
}

}  // namespace scenario
