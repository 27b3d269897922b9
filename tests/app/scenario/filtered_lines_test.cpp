// A rollback or a delete acts on every line item of the invoice, also on those a filter on
// the table frame hides: with a filter hiding none, some or all of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/scenario/played_script.h"

namespace scenario {
namespace {

struct Filter {
  const char* hides;
  const char* pattern;
  int shown;
};

const std::vector<Filter> kFilters = {
    {"none", "..", 3},
    {"some", "Claw..", 1},
    {"all", "Nothing like it", 0},
};

struct Step {
  const char* button;
  const char* after;  // expects on the shared tables once the step is done
};

const std::vector<Step> kSteps = {
    // The first demo invoice's three lines are back; the line deleted is among them.
    {"RollBackButton",
     "expect count MASTER.DB 4\nexpect count DETAIL.DB 6\nfilter Detail.Description\n"
     "expect rows 3\nexpect value Detail.Description 1 \"Claw hammer\"\n"},
    // The invoice and all its lines are gone; the other invoices' lines stay.
    {"DeleteButton", "expect count MASTER.DB 3\nexpect count DETAIL.DB 3\n"},
};

class FilteredLinesTest : public testsupport::OnEachStore {};

TEST_P(FilteredLinesTest, RollbackAndDeleteReachTheLinesAFilterHides) {
  for (const Step& step : kSteps) {
    for (const Filter& filter : kFilters) {
      SCOPED_TRACE(std::string(step.button) + ", the filter hides " + filter.hides);
      std::string script = "init\ndemo\nas alice\nkey F9\nclick Master.Name\ntype \" Ltd\"\n";
      script += "key F4\nfilter Detail.Description \"" + std::string(filter.pattern) + "\"\n";
      script += "expect rows " + std::to_string(filter.shown) + "\n";
      // A visible line deleted first, as a clerk who sees one line and removes it would.
      if (filter.shown > 0) script += "key Ctrl+Delete\nexpect count DETAIL.DB 5\n";
      script += "answer Yes\nclick " + std::string(step.button) + "\n";
      script += "expect dialog Confirmation\nexpect nolock 1\nexpect absent :priv:DETAIL.DB\n";
      script += step.after;
      const PlayedScript played = playScript(GetParam(), script);
      EXPECT_EQ(played.status, kRunOk) << script << "\n" << played.output;
    }
  }
}

INVOICEFORM_ON_EACH_STORE(FilteredLinesTest);

}  // namespace
}  // namespace scenario
