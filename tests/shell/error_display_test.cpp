// The form's error display shows the stack the way the top entry's code asks, after dropping
// the host's "Unknown error" entries laid over it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/form/form.h"
#include "shell/codes.h"
#include "tests/support/invoice_form.h"

namespace {

using clerk::Clerk;
using clerk::Logic;

// One row of the table. The last element of `stack` is logged last and is therefore the top entry,
// the one whose code picks the display. `shown` and `status` are compared exactly, so leaving them
// empty demands that no dialog appeared and the status line stayed blank.
struct Case {
  // Becomes the suffix of the generated test's name, so it must be unique among the rows and hold
  // only letters, digits and underscores.
  const char* name;
  std::vector<std::pair<int, std::string>> stack;  // oldest first
  std::vector<std::string> shown;
  std::string status;
  std::size_t left;  // entries left on the stack afterwards
};

class ErrorDisplayTest : public ::testing::TestWithParam<Case> {};

TEST_P(ErrorDisplayTest, ShowsTheStackAsTheTopCodeAsks) {
  const Case& c = GetParam();
  testsupport::TempDir dir;
  testsupport::installInvoiceTables(dir.path(), false);
  Clerk alice(dir.path(), dir.sub("private"), "alice", clerk::ClerkSetup::withLogic());
  // Logging in vector order is what puts the last element on top.
  for (const auto& [code, text] : c.stack) alice.form().errorLog(code, text);
  // The display happens in this call, so the expectations have to come after it.
  alice.form().finishHostEvent(true);
  EXPECT_EQ(alice.dialogs().shown, c.shown);
  EXPECT_EQ(alice.dialogs().statusLine, c.status);
  EXPECT_EQ(alice.session().errors().entries().size(), c.left);
}

using namespace shell;
// Stands for an entry of the host's own, with a code not built on UserError.
constexpr int kHostCode = 0x2105;

// In WarningUnderUnknownErrors the two upper entries are dropped by their text, so the warning
// below them decides and gives an info dialog. In Error the entry "below" is not shown, yet the
// stack still ends at 0 entries.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorDisplayTest,
    ::testing::Values(
        Case{"Error",
             {{kHostCode, "below"}, {UserError, "Please fill in name"}},
             {"stop Error: Please fill in name"},
             "",
             0},
        Case{"WarningUnderUnknownErrors",
             {{UserError + UserErrorWarning, "Invoice locked by bob"},
              {kHostCode, "Unknown error 1"},
              {kHostCode, "Unknown error 2"}},
             {"info Warning: Invoice locked by bob"},
             "",
             0},
        Case{"FatalShowsAllAndTheHostEmptiesTheShownStack",
             {{UserError, "Invoice lock requires edit mode"},
              {UserError + UserErrorFatal, "A fatal error has occurred."}},
             {"stack A fatal error has occurred: Invoice lock requires edit mode | A fatal error "
              "has occurred."},
             "",
             0},
        Case{"Message",
             {{UserError + UserErrorMessage, "Not in edit mode"}},
             {},
             "Not in edit mode",
             0},
        Case{"Silent", {{UserError + UserErrorSilent, "nothing"}}, {}, "", 0},
        Case{"HostCodeLeftToTheHost",
             {{kHostCode, "Entitylk is locked"}},
             {"stop Error: Entitylk is locked"},
             "",
             0},
        Case{"EmptyStack", {}, {}, "", 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
