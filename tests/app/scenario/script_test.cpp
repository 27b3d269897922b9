/*
 * Checks how script text becomes commands, without running any of them. Text goes through
 * parseScript or loadScript, which give back either a whole Script or one ParseError, and small
 * helpers unwrap the side a test expects. Tables of good and bad lines then pin down the grammar,
 * one entry per form or limit, while longer scripts check line numbering, line ends and the order
 * of commands. The helpers record a failure and return a placeholder instead of stopping, so a
 * loop over a table goes on to its next entry after a bad one.
 */
#include "app/scenario/script.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/temp_dir.h"

namespace scenario {
namespace {

// The script parsed, or the test fails with the parse error.
Script parsed(std::string_view text) {
  std::variant<Script, ParseError> result = parseScript(text, "script.txt");
  // get_if gives null when the variant holds a Script, so the branch runs just for a parse error.
  // ADD_FAILURE doesn't leave the function, hence the explicit return of an empty script.
  if (auto* error = std::get_if<ParseError>(&result)) {
    ADD_FAILURE() << error->toString();
    return {};
  }
  // Moving the variant makes std::get yield an rvalue, so the commands are moved out of the local
  // result and not copied.
  return std::get<Script>(std::move(result));
}

// The one action a single-line script holds.
Action actionOf(const std::string& line) {
  const Script script = parsed(line);
  // Guards the index below: an empty or comment-only line gives no command, and parsed() gives an
  // empty script after a parse error.
  if (script.commands.size() != 1) {
    ADD_FAILURE() << "expected one command from: " << line;
    // Any action would do here, since the failure is already recorded. An entry that expects Show
    // would compare equal, but its test still fails.
    return Show{};
  }
  return script.commands[0].action;
}

// The reverse of parsed(): the error is the wanted outcome, and text that parses fails the test.
// The default ParseError returned then lets the caller's checks run without std::get throwing.
ParseError errorOf(std::string_view text) {
  std::variant<Script, ParseError> result = parseScript(text, "script.txt");
  if (!std::holds_alternative<ParseError>(result)) {
    ADD_FAILURE() << "parsed, but should not have: " << text;
    return {};
  }
  return std::get<ParseError>(std::move(result));
}

// Builds the expected action from the text and its keys, as keysForText gives them. The result is
// dereferenced unchecked, so pass only text that has keys; the empty string counts as such, as the
// type "" entry shows.
Type typeOf(const std::string& text) { return Type{text, *keysForText(text)}; }

// One line that must parse, with the exact action it must give.
struct GoodLine {
  std::string line;
  Action action;
};

TEST(ScenarioScriptTest, ParsesEveryCommandAndExpectForm) {
  const std::vector<GoodLine> lines = {
      {"init", Init{1}},
      {"init 5", Init{5}},
      {"init 0007", Init{7}},
      {"init 999999999999", Init{999'999'999'999}},
      {"as alice", As{"alice"}},
      // A name that is no safe file name is the user's name all the same; the private
      // directory is named after it made safe.
      {"as ../etc", As{"../etc"}},
      {"as a/b", As{"a/b"}},
      {"as ..", As{".."}},
      {"open", Open{}},
      {"close", Close{}},
      {"key Ctrl+Delete", Key{*parseKey("Ctrl+Delete")}},
      {"key F9", Key{*parseKey("F9")}},
      {"key +", Key{*parseKey("+")}},
      {"key #", Key{*parseKey("#")}},
      {R"(key "\"")", Key{*parseKey("\"")}},
      {"type 2", typeOf("2")},
      {R"(type "Acme Ltd\n")", typeOf("Acme Ltd\n")},
      {R"(type "")", typeOf("")},
      {"click CommitButton", Click{"CommitButton", std::nullopt}},
      {"click Detail.Quantity 3", Click{"Detail.Quantity", 3}},
      {"menu Post", Menu{MenuItem::kPost}},
      {"menu post", Menu{MenuItem::kPost}},
      {"menu SEARCH", Menu{MenuItem::kSearch}},
      {"answer Yes", Answer{"Yes"}},
      {R"(answer "")", Answer{""}},
      {R"(paste "2\tPine board\t12.50\n1\tGlue\t3")", Paste{"2\tPine board\t12.50\n1\tGlue\t3"}},
      {"paste Zed", Paste{"Zed"}},
      {"crash", Crash{}},
      {"wait 0", Wait{0}},
      {"wait 250", Wait{250}},
      {"show", Show{}},
      {"expect dialog Warning", ExpectDialog{"Warning", std::nullopt}},
      {R"(expect dialog Warning "Invoice locked by bob")",
       ExpectDialog{"Warning", "Invoice locked by bob"}},
      {"expect no-dialog", ExpectNoDialog{}},
      {R"(expect status "Not in edit mode")", ExpectStatus{"Not in edit mode"}},
      {"expect mode edit", ExpectMode{FormMode::kEdit}},
      {"expect mode browse", ExpectMode{FormMode::kBrowse}},
      {"expect open", ExpectOpen{}},
      {"expect closed", ExpectClosed{}},
      {"expect focus Master.Name", ExpectFocus{"Master.Name"}},
      {"expect value Master.Name Acme", ExpectValue{"Master.Name", std::nullopt, "Acme"}},
      {R"(expect value Detail.Quantity 3 "2.00")", ExpectValue{"Detail.Quantity", 3, "2.00"}},
      {"expect value Detail.Quantity 3 2", ExpectValue{"Detail.Quantity", 3, "2"}},
      {"expect value Detail.Line 7", ExpectValue{"Detail.Line", std::nullopt, "7"}},
      {R"(expect value Master.Name "")", ExpectValue{"Master.Name", std::nullopt, ""}},
      {"expect blank Detail.Price", ExpectBlank{"Detail.Price", std::nullopt}},
      {"expect blank Detail.Price 2", ExpectBlank{"Detail.Price", 2}},
      {"expect rows 0", ExpectRows{0}},
      {"expect count MASTER.DB 12", ExpectCount{"MASTER.DB", 12}},
      {"expect count :priv:DETAIL.DB 0", ExpectCount{":priv:DETAIL.DB", 0}},
      {"expect absent :priv:MASTER.DB", ExpectAbsent{":priv:MASTER.DB"}},
      {"expect counter 1001", ExpectCounter{1001}},
      {"expect lock 42 bob", ExpectLock{"000000000042", "bob"}},
      {"expect lock 000000000042 bob", ExpectLock{"000000000042", "bob"}},
      {"expect nolock 123456789012", ExpectNoLock{"123456789012"}},
      {"expect held 42", ExpectLockState{"000000000042", true}},
      {"expect stale 000000000007", ExpectLockState{"000000000007", false}},
      {" \t expect\t\tmode  edit \t", ExpectMode{FormMode::kEdit}},
  };
  for (const GoodLine& good : lines) {
    // All entries share the one check below, so the trace is what tells which line failed.
    SCOPED_TRACE(good.line);
    EXPECT_EQ(actionOf(good.line), good.action);
  }
}

TEST(ScenarioScriptTest, MenuItemsAreCaseInsensitiveAndNamedBack) {
  for (const std::string name : {"Edit", "Close", "Insert", "Delete", "Post", "Cancel", "Next",
                                 "Prior", "First", "Last", "Search"}) {
    std::string lower = name;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char may hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Action action = actionOf("menu " + lower);
    // Must be fatal: std::get on the next line would throw if the action held another type.
    ASSERT_TRUE(std::holds_alternative<Menu>(action)) << name;
    // The name is compared in its original capitals although the script had it in lower case, so
    // "post" must come back as "Post".
    EXPECT_EQ(menuItemName(std::get<Menu>(action).item), name);
  }
}

TEST(ScenarioScriptTest, QuotedWordsAndEscapes) {
  // Each pair is the word as written in the script, then the word the parser must give. Raw
  // literals show the script's own characters: "\\n" in a script is an escaped backslash and an n,
  // so it gives two characters and no line end. The two tab entries differ in the script, one
  // holding a real tab and the other the escape, but give the same word.
  const std::vector<std::pair<std::string, std::string>> words = {
      {R"("two words")", "two words"},
      {R"("line\nnext")", "line\nnext"},
      {R"("say \"hi\"")", "say \"hi\""},
      {R"("back\\slash")", "back\\slash"},
      {R"("\\n")", "\\n"},
      {R"(C:\temp\new)", "C:\\temp\\new"},  // outside quotes a backslash is itself
      {"#4", "#4"},                         // only a line's first word starts a comment
      {R"("#4")", "#4"},
      {R"("  ")", "  "},
      {"\"tab\there\"", "tab\there"},
      {R"("tab\there")", "tab\there"},  // the escape, as the format gives it
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [written, word] : words) {
    SCOPED_TRACE(written);
    // answer takes a single word and keeps it as its text, so the comparison shows the effect of
    // quoting alone. Wrapping the expected Answer in Action gives both sides the same type.
    EXPECT_EQ(actionOf("answer " + written), Action{Answer{word}});
  }
}

// One line that must be refused, with the part of the message that tells why.
struct BadLine {
  std::string line;
  std::string message;  // a fragment of the error message
};

TEST(ScenarioScriptTest, RefusesBadLinesNamingTheLine) {
  // The large numbers guard against wrapping: 4294967297 is 2^32 + 1 and would become row 1 if cut
  // to 32 bits, 4294967296 would become 0, and 99999999999999999999 doesn't fit in 64 bits at all.
  // Case matters for commands and modes, so Show and "expect mode Edit" are refused, unlike menu
  // items. Where too many words are given, the expected fragment includes the hint to quote, since
  // a missing quote is the likely cause.
  const std::vector<BadLine> lines = {
      {"frobnicate", "unknown command 'frobnicate'"},
      {"Show", "unknown command 'Show'"},
      {"\"\"", "unknown command ''"},
      {"expect", "expect needs a form"},
      {"expect colour red", "unknown expect form 'colour'"},
      {"show now", "show takes no words"},
      {"expect no-dialog now", "expect no-dialog takes no words"},
      {"init 1 2", "init takes [N]"},
      {"init 0", "init N must be a whole number from 1 to 999999999999, not '0'"},
      {"init 1000000000000", "init N must be a whole number from 1 to 999999999999"},
      {"init -1", "init N must be a whole number"},
      {"init +1", "init N must be a whole number"},
      {"init 1.5", "init N must be a whole number"},
      {"init 1e3", "init N must be a whole number"},
      {"wait", "wait needs MS"},
      {"wait -5", "wait MS must be a whole number from 0, not '-5'"},
      {"wait 99999999999999999999", "wait MS must be a whole number"},
      {"type", "type needs TEXT"},
      {"type hello world", "type needs TEXT (quote a word that holds spaces)"},
      {"answer Yes please", "answer needs TEXT (quote"},
      {"key", "key needs KEY"},
      {"key Ctrl + F", "key needs KEY (quote"},
      {"key Ctrl+Foo", "unknown key 'Ctrl+Foo'"},
      {"key Ctrl+", "unknown key 'Ctrl+'"},
      {"menu", "menu needs ITEM"},
      {"menu Frobnicate", "unknown menu item 'Frobnicate'"},
      {"as", "as needs USER"},
      {"as alice bob", "as needs USER"},
      {R"(as "")", "as USER must not be empty"},
      {"click", "click needs OBJECT [ROW]"},
      {"click A 1 2", "click needs OBJECT [ROW]"},
      {R"(click "" 1)", "click OBJECT must not be empty"},
      {"click Detail.Quantity 0", "click ROW must be a whole number from 1 to 2147483647, not '0'"},
      {"click Detail.Quantity last",
       "click ROW must be a whole number from 1 to 2147483647, not 'last'"},
      {"click Detail.Quantity 4294967297",
       "click ROW must be a whole number from 1 to 2147483647, not '4294967297'"},
      {"expect blank Detail.Quantity 4294967296", "expect blank ROW must be a whole number from 1"},
      {"expect value Master.Name", "expect value needs FIELD [ROW] TEXT"},
      {"expect value Detail.Quantity 3 2 1", "expect value needs FIELD [ROW] TEXT (quote"},
      {R"(expect value Detail.Quantity x "2.00")",
       "expect value ROW must be a whole number from 1"},
      {R"(expect value "" x)", "expect value FIELD must not be empty"},
      {"expect blank", "expect blank needs FIELD [ROW]"},
      {"expect blank Detail.Price 0", "expect blank ROW must be a whole number from 1"},
      {"expect dialog", "expect dialog needs TITLE [TEXT]"},
      {"expect dialog Warning locked by bob", "expect dialog needs TITLE [TEXT] (quote"},
      {"expect status", "expect status needs TEXT"},
      {"expect mode", "expect mode needs edit|browse"},
      {"expect mode Edit", "expect mode needs edit or browse, not 'Edit'"},
      {"expect focus", "expect focus needs OBJECT"},
      {"expect rows many", "expect rows N must be a whole number from 0"},
      {"expect count MASTER.DB", "expect count needs TABLE N"},
      {"expect count MASTER.DB many", "expect count N must be a whole number"},
      {"expect absent", "expect absent needs TABLE"},
      {"expect counter -1", "expect counter N must be a whole number"},
      {"expect lock 42", "expect lock needs INVOICE USER"},
      {"expect lock 1234567890123 bob", "expect lock INVOICE must be an invoice number of 1 to 12"},
      {"expect lock 12a bob", "expect lock INVOICE must be an invoice number"},
      {R"(expect lock 42 "")", "expect lock USER must not be empty"},
      {"expect nolock", "expect nolock needs INVOICE"},
      {"expect nolock -42", "expect nolock INVOICE must be an invoice number"},
      {"expect held", "expect held needs INVOICE"},
      {"expect stale 1 2", "expect stale"},
      {"type \"a\rb\"", "type TEXT holds a character that no key types"},
      {"type \"a\x01\"", "type TEXT holds a character that no key types"},
      {"type \"\xFF\"", "type TEXT holds a character that no key types"},
      {R"(type "unterminated)", "unterminated quote"},
      {R"(type "ends in a backslash\)", "unterminated quote"},
      {R"(key ")", "unterminated quote"},
      {R"(type "a\qb")", R"(unknown escape \q in a quoted word)"},
      {R"(type "ab"c)", "a closing quote must end its word"},
      {R"(type O"Brien)", "a quote inside a word"},
  };
  for (const BadLine& bad : lines) {
    SCOPED_TRACE(bad.line);
    // Comments, blank lines and a good command before it: the error must name line 5.
    const ParseError error = errorOf("# a comment\n\n   \nshow\n" + bad.line + "\nshow\n");
    EXPECT_EQ(error.file, "script.txt");
    EXPECT_EQ(error.line, 5);
    // Only a fragment is searched for, so the entries needn't repeat whole messages; the full
    // message is printed on failure.
    EXPECT_NE(error.message.find(bad.message), std::string::npos) << error.message;
    // Fixes the printed form as file, line and message, for example "script.txt:5: unknown command
    // 'Show'".
    EXPECT_EQ(error.toString(), "script.txt:5: " + error.message);
  }
}

TEST(ScenarioScriptTest, CommentsAndBlankLinesAreSkippedButCounted) {
  const Script script = parsed(
      "# alice opens her form\n"
      "\n"
      "as alice\n"
      "   # an indented comment: type nothing\n"
      "\t#\n"
      " \t \n"
      "#type \"unterminated\n"
      "key Tab\n"
      "type #1");  // no line end after the last line
  // Fatal, because the lines below index the vector.
  ASSERT_EQ(script.commands.size(), 3u);
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ(script.commands[0], (Command{3, As{"alice"}}));
  EXPECT_EQ(script.commands[1], (Command{8, Key{*parseKey("Tab")}}));
  EXPECT_EQ(script.commands[2], (Command{9, typeOf("#1")}));
  EXPECT_EQ(script.file, "script.txt");
}

TEST(ScenarioScriptTest, CrLfLinesAndByteOrderMark) {
  // The mark is a literal of its own because a hex escape takes in every hex digit that follows:
  // joined to "as", \xBF would swallow the a. The mark must not become part of the first word, nor
  // the carriage return part of "alice" or "Yes".
  const Script script = parsed(
      "\xEF\xBB\xBF"
      "as alice\r\n\r\nanswer Yes\r\n");
  ASSERT_EQ(script.commands.size(), 2u);
  EXPECT_EQ(script.commands[0], (Command{1, As{"alice"}}));
  EXPECT_EQ(script.commands[1], (Command{3, Answer{"Yes"}}));
  EXPECT_EQ(errorOf("show\r\n\r\nbogus\r\n").line, 3);
}

TEST(ScenarioScriptTest, EmptyScriptHasNoCommands) {
  // Having nothing to do is a valid script, not a parse error.
  EXPECT_TRUE(parsed("").commands.empty());
  EXPECT_TRUE(parsed("\n# nothing to do\n\n").commands.empty());
}

TEST(ScenarioScriptTest, TwoUsersContendingForAnInvoice) {
  const Script script = parsed(R"(# alice edits invoice 1; bob is kept out until she posts.
init 1
as alice
menu Edit
expect mode edit
click Master.Name
type "Acme Ltd"
key F4
type 2
key Tab
type "12.50"
expect value Detail.Quantity 1 "2.00"
expect lock 1 alice

as bob
key F9
expect dialog Warning "Invoice locked by alice"
expect mode browse
expect nolock 000000000002

as alice
menu post
answer Yes
expect no-dialog
expect status "Posted"
expect count DETAIL.DB 1
expect nolock 1
close
expect closed
expect absent :priv:MASTER.DB
)");
  // The numbers skip 14 and 20, the blank lines between the users' turns. The actions hold the
  // normal forms: "menu post" gives kPost, and invoice 1 becomes 000000000001.
  const std::vector<Command> expected = {
      {2, Init{1}},
      {3, As{"alice"}},
      {4, Menu{MenuItem::kEdit}},
      {5, ExpectMode{FormMode::kEdit}},
      {6, Click{"Master.Name", std::nullopt}},
      {7, typeOf("Acme Ltd")},
      {8, Key{*parseKey("F4")}},
      {9, typeOf("2")},
      {10, Key{*parseKey("Tab")}},
      {11, typeOf("12.50")},
      {12, ExpectValue{"Detail.Quantity", 1, "2.00"}},
      {13, ExpectLock{"000000000001", "alice"}},
      {15, As{"bob"}},
      {16, Key{*parseKey("F9")}},
      {17, ExpectDialog{"Warning", "Invoice locked by alice"}},
      {18, ExpectMode{FormMode::kBrowse}},
      {19, ExpectNoLock{"000000000002"}},
      {21, As{"alice"}},
      {22, Menu{MenuItem::kPost}},
      {23, Answer{"Yes"}},
      {24, ExpectNoDialog{}},
      {25, ExpectStatus{"Posted"}},
      {26, ExpectCount{"DETAIL.DB", 1}},
      {27, ExpectNoLock{"000000000001"}},
      {28, Close{}},
      {29, ExpectClosed{}},
      {30, ExpectAbsent{":priv:MASTER.DB"}},
  };
  // Comparing whole vectors checks the count, order, line numbers and actions at once.
  EXPECT_EQ(script.commands, expected);
}

TEST(ScenarioScriptTest, LoadsAFileOrSaysWhyNot) {
  const testsupport::TempDir dir;
  const std::string path = dir.sub("edit.txt");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before loadScript reads it.
  std::ofstream(path) << "as alice\nbogus\n";
  std::variant<Script, ParseError> result = loadScript(path);
  ASSERT_TRUE(std::holds_alternative<ParseError>(result));
  // The error names the file by the path that was passed in.
  EXPECT_EQ(std::get<ParseError>(result).toString(), path + ":2: unknown command 'bogus'");

  // Opening an ofstream this way truncates the file, so the bogus line is gone and the same path
  // now loads.
  std::ofstream(path) << "as alice\nshow\n";
  result = loadScript(path);
  ASSERT_TRUE(std::holds_alternative<Script>(result));
  EXPECT_EQ(std::get<Script>(result).file, path);
  EXPECT_EQ(std::get<Script>(result).commands.size(), 2u);

  // Two ways to fail: a path with no file, and a directory, which some systems let a program open
  // and refuse only when it is read.
  for (const std::string& unreadable : {dir.sub("missing.txt"), dir.path()}) {
    result = loadScript(unreadable);
    ASSERT_TRUE(std::holds_alternative<ParseError>(result)) << unreadable;
    const ParseError& error = std::get<ParseError>(result);
    EXPECT_EQ(error.line, 0);
    EXPECT_EQ(error.toString(), unreadable + ": " + error.message);
    EXPECT_NE(error.message.find("cannot"), std::string::npos) << error.message;
  }

  // A file that never ends is refused once it passes the limit, not read until memory ends.
  result = loadScript("/dev/zero");
  // The device gives zero bytes without end and has no useful size to ask for beforehand, so the
  // limit has to hold while reading.
  ASSERT_TRUE(std::holds_alternative<ParseError>(result));
  EXPECT_EQ(std::get<ParseError>(result).line, 0);
  EXPECT_NE(std::get<ParseError>(result).message.find("larger than 16 MiB"), std::string::npos)
      << std::get<ParseError>(result).message;
}

}  // namespace
}  // namespace scenario
