// A field whose value another clerk changed follows the new value when this form is brought
// up to date: the caret stands at the end of the text shown, so a key typed next lands after
// it and never inside it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/scenario/played_script.h"

namespace scenario {
namespace {

struct Case {
  const char* field;
  const char* click;  // how alice (and then bob) put the caret at the end of the field
  const char* before;
  bool clickAgain;  // alice clicks the field once more after bob's commit
};

const std::vector<Case> kCases = {
    {"Master.Name", "click Master.Name", "Acme Hardware", true},
    {"Master.Name", "click Master.Name", "Acme Hardware", false},
    {"Detail.Description", "click Detail.Description 1", "Claw hammer", true},
    {"Detail.Description", "click Detail.Description 1", "Claw hammer", false},
};

class FreshValueEditTest : public testsupport::OnEachStore {};

TEST_P(FreshValueEditTest, AKeyAfterAnotherClerksCommitLandsAtTheEndOfTheNewText) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.field) + (c.clickAgain ? ", clicked again" : ", typed at once"));
    std::string script = "init\ndemo\nas alice\nkey F9\n";
    script += std::string(c.click) + "\n";
    script += "as bob\nkey F9\n" + std::string(c.click) + "\ntype \" Ltd\"\n";
    script += "answer Yes\nclick CommitButton\nexpect count Entitylk 0\n";
    script += "as alice\n";
    if (c.clickAgain) {
      script += std::string(c.click) + "\n";
      script += std::string("expect value ") + c.field + " \"" + c.before + " Ltd\"\n";
    }
    script += "type Z\n";
    script += std::string("expect value ") + c.field + " \"" + c.before + " LtdZ\"\n";
    const PlayedScript played = playScript(GetParam(), script);
    EXPECT_EQ(played.status, kRunOk) << script << "\n" << played.output;
  }
}

INVOICEFORM_ON_EACH_STORE(FreshValueEditTest);

}  // namespace
}  // namespace scenario
