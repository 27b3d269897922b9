// Random scripts of keys, clicks, menu commands, answers, crashes and user switches, played
// against real forms: whatever a clerk does, the form never crashes and the run ends with a
// status the driver defines. Under the sanitizers this also catches memory and undefined
// behaviour faults along paths no hand-written script takes.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/scenario/runner.h"
#include "app/scenario/script.h"
#include "tests/app/scenario/played_script.h"
#include "tests/support/server_database.h"
#include "tests/support/temp_dir.h"

namespace scenario {
namespace {

std::string randomScript(unsigned seed, int steps) {
  const std::vector<std::string> keys = {
      "Tab",  "Enter", "Esc", "Backspace",   "Delete", "Insert",     "Home",      "End",
      "PgUp", "PgDn",  "Up",  "Down",        "Left",   "Right",      "Space",     "F3",
      "F4",   "F9",    "F10", "Ctrl+Delete", "Ctrl+F", "Ctrl+Space", "Shift+Tab", "a",
      "1",    "5",     ".",   "-",           "/",      "x"};
  const std::vector<std::string> menus = {"Edit", "Insert", "Delete", "Post", "Cancel",
                                          "Next", "Prior",  "First",  "Last", "Search"};
  const std::vector<std::string> objects = {
      "Master.Name",           "Master.Amount", "Master.Date",
      "Detail.Quantity",       "Detail.Amount", "Detail.Description",
      "Detail.SequenceNumber", "CommitButton",  "DeleteButton"};
  std::mt19937 random(seed);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::string script = "init\ndemo\nas alice\nas bob\n";
  for (int i = 0; i < steps; ++i) {
    const unsigned roll = random() % 100;
    if (roll < 5)
      script += "as " + pick({"alice", "bob", "carol"}) + "\n";
    else if (roll < 8)
      script += "menu " + pick(menus) + "\n";
    else if (roll < 11)
      script += "click " + pick(objects) + "\n";
    else if (roll < 12)
      script += "click " + pick({"Detail.Quantity", "Detail.Amount", "Detail.Description"}) + " " +
                std::to_string(1 + random() % 2) + "\n";
    else if (roll < 13)
      script += "crash\n";
    else if (roll < 14)
      script += "close\n";
    else if (roll < 15)
      script += "answer Yes\n";
    else
      script += "key " + pick(keys) + "\n";
  }
  return script;
}

TEST(RandomScriptsTest, NeverCrashAndEndWithADefinedStatus) {
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testsupport::TempDir dir;
    auto parsed = parseScript(randomScript(seed, 300), "random.txt");
    ASSERT_TRUE(std::holds_alternative<Script>(parsed));
    RunOptions options;
    options.dataDir = dir.sub("data");
    options.privateRoot = dir.sub("private");
    options.today = host::Date::fromYmd(2026, 12, 22);
    std::ostringstream out;
    Runner runner(options, out);
    const int status = runner.play(std::get<Script>(parsed));
    // 1 only for answers left over or a line the invoice shown does not have; everything else
    // ran to the end.
    EXPECT_TRUE(status == kRunOk || (status == kRunUnmet &&
                                     (out.str().find("every answer") != std::string::npos ||
                                      out.str().find("of the table frame") != std::string::npos)))
        << out.str().substr(out.str().size() > 2000 ? out.str().size() - 2000 : 0);
  }
}

// The same random script on the embedded store and on the server store: a clerk sees exactly
// the same on both, line for line, so the embedded store is the model the server is held to.
TEST(RandomScriptsTest, SeeTheSameOnBothStores) {
  for (unsigned seed = 101; seed <= 112; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // A `show` after every tenth line prints what the clerk sees: the records, not only dialogs.
    std::istringstream lines(randomScript(seed, 300));
    std::string text, line;
    for (int n = 1; std::getline(lines, line); ++n) text += line + (n % 10 ? "\n" : "\nshow\n");
    std::string outputs[2];
    int statuses[2] = {-1, -1};
    for (const testsupport::StoreKind kind : testsupport::storeKinds()) {
      const int i = kind == testsupport::StoreKind::kServer ? 1 : 0;
      const PlayedScript played = playScript(kind, text, WithLogic::kHostOnly);
      statuses[i] = played.status;
      outputs[i] = played.output;
    }
    EXPECT_EQ(statuses[1], statuses[0]);
    EXPECT_NE(outputs[0].find("  Name: "), std::string::npos) << "the shows printed no records";
    EXPECT_EQ(outputs[1], outputs[0]);
  }
}

}  // namespace
}  // namespace scenario
