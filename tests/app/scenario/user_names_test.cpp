// A user name that the lock table cannot hold whole, or that is not one plain line, keeps the
// form from opening with a message; one that fits opens it and holds an invoice under it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/scenario/played_script.h"

namespace scenario {
namespace {

struct Name {
  std::string quoted;  // as a script writes it
  bool opens;
};

const std::vector<Name> kNames = {
    {"\"" + std::string(64, 'a') + "\"", true},
    {"\"" + std::string(65, 'a') + "\"", false},
    {"\"two\\nlines\"", false},
    {"\"a\\ttab\"", false},
    // Not safe file names: the private directory is named after them made safe.
    {"../x", true},
    {"..", true},
    {"a/b", true},
};

TEST(UserNamesTest, ANameTheLockTableCannotHoldKeepsTheFormFromOpening) {
  for (const Name& name : kNames) {
    SCOPED_TRACE(name.quoted);
    std::string script = "init\ndemo\nas " + name.quoted + "\n";
    if (name.opens) script += "key F9\nclick Master.Name\ntype x\nexpect count Entitylk 1\n";
    const PlayedScript played = playScript(testsupport::StoreKind::kEmbedded, script);
    if (name.opens) {
      EXPECT_EQ(played.status, kRunOk) << played.output;
    } else {
      EXPECT_EQ(played.status, kRunNoStore) << played.output;
      EXPECT_NE(played.output.find("dialog Error: This user name cannot hold invoices"),
                std::string::npos)
          << played.output;
    }
  }
}

}  // namespace
}  // namespace scenario
