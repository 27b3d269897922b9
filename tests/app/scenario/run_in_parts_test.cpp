// A run played in parts, as a test does that acts on the world between them: the forms of a
// part played with kKeepForms are there for the next part, as they were left; a part played
// with kEndForms ends them, as the end of a run does.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <variant>

#include "app/scenario/runner.h"
#include "app/scenario/script.h"
#include "tests/support/temp_dir.h"

namespace scenario {
namespace {

struct PartsCase {
  const char* name;
  Runner::AtEnd firstEnds;
  int secondStatus;  // of a second part that expects alice's form as the first left it
  friend void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.name; }
};

class RunInPartsTest : public ::testing::TestWithParam<PartsCase> {};

TEST_P(RunInPartsTest, TheFormsOfAPartAreThereForTheNextOnlyWhenKept) {
  testsupport::TempDir dir;
  RunOptions options;
  options.dataDir = dir.sub("data");
  options.privateRoot = dir.sub("private");
  options.today = host::Date::fromYmd(2026, 12, 22);
  auto first = parseScript("init\ndemo\nas alice\nkey F9\ntype Xavier\n", "first.txt");
  auto second = parseScript("expect mode edit\nexpect value Master.Name Xavier\n", "second.txt");
  ASSERT_TRUE(std::holds_alternative<Script>(first) && std::holds_alternative<Script>(second));
  std::ostringstream out;
  Runner runner(options, out);
  ASSERT_EQ(runner.play(std::get<Script>(first), GetParam().firstEnds), kRunOk) << out.str();
  EXPECT_EQ(runner.play(std::get<Script>(second)), GetParam().secondStatus) << out.str();
}

INSTANTIATE_TEST_SUITE_P(Ends, RunInPartsTest,
                         ::testing::Values(PartsCase{"Kept", Runner::AtEnd::kKeepForms, kRunOk},
                                           PartsCase{"Ended", Runner::AtEnd::kEndForms, kRunUnmet}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scenario
