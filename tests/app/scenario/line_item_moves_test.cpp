// Every way a clerk leaves a changed line item posts it through the same checks and
// numbering; a refused post keeps the clerk on the line with the message; leaving the last
// line in edit mode offers a new blank one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/scenario/played_script.h"

namespace scenario {
namespace {

using testsupport::StoreKind;

// The line left: the new one typed into the blank line after the last of the first demo
// invoice (three lines), or its third, stored line changed. Both end in the Amount column,
// filled in or left blank.
struct Start {
  const char* name;
  const char* keys;  // from the invoice shown in edit mode, focus in the master
  int storedAfterPost;
  const char* description;
};

const Start kNewLine = {"new line",
                        "key F4\nkey Down\nkey Down\nkey Down\ntype 2\nkey Tab\n"
                        "type Widget\nkey Tab\n",
                        7, "Widget"};
const Start kStoredLine = {"stored line", "key F4\nkey Down\nkey Down\nkey Tab\nkey Tab\n", 6,
                           "Spirit level"};

struct Leave {
  const char* keys;
  // An expect that holds once the line is left: from the new line, from the stored one.
  const char* afterNew;
  const char* afterStored;
};

const std::vector<Leave> kLeaves = {
    {"key Down", "expect blank Detail.Quantity", "expect blank Detail.Quantity"},
    {"key Up", "expect value Detail.Description \"Spirit level\"",
     "expect value Detail.Description \"Box of nails\""},
    {"key PgDn", "expect blank Detail.Quantity", "expect blank Detail.Quantity"},
    {"key PgUp", "expect value Detail.Description \"Claw hammer\"",
     "expect value Detail.Description \"Claw hammer\""},
    {"click Detail.Quantity 1", "expect value Detail.Description \"Claw hammer\"",
     "expect value Detail.Description \"Claw hammer\""},
    {"key F3", "expect focus Master.Name", "expect focus Master.Name"},
    {"key Tab", "expect blank Detail.Quantity", "expect blank Detail.Quantity"},
};

class LineItemMovesTest : public testsupport::OnEachStore {};

TEST_P(LineItemMovesTest, EveryWayOffAChangedLinePostsItOrKeepsTheClerkThere) {
  for (const Start* startAt : {&kNewLine, &kStoredLine}) {
    const Start& start = *startAt;
    for (const bool amountGiven : {true, false}) {
      for (const Leave& leave : kLeaves) {
        SCOPED_TRACE(std::string(start.name) + (amountGiven ? ", amount 7" : ", no amount") + ", " +
                     leave.keys);
        std::string script = "init\ndemo\nas alice\nkey F9\n";
        script += start.keys;
        script += amountGiven ? "type 7\n" : "key Backspace\n";
        script += std::string(leave.keys) + "\n";
        if (amountGiven) {
          script += "expect no-dialog\n";
          script += "expect count DETAIL.DB " + std::to_string(start.storedAfterPost) + "\n";
          script += std::string("expect value Detail.Description ") +
                    (start.storedAfterPost == 7 ? "4" : "3") + " \"" + start.description + "\"\n";
          script += std::string("expect value Detail.SequenceNumber ") +
                    (start.storedAfterPost == 7 ? "4 \"4\"" : "3 \"3\"") + "\n";
          script += std::string("expect value Detail.Amount ") +
                    (start.storedAfterPost == 7 ? "4" : "3") + " \"$7.00\"\n";
          script += std::string(&start == &kNewLine ? leave.afterNew : leave.afterStored) + "\n";
        } else {
          script += "expect dialog Error \"Please fill in amount\"\n";
          script += "expect focus Detail.Amount\n";
          script += std::string("expect value Detail.Description \"") + start.description + "\"\n";
          script += "expect count DETAIL.DB 6\n";
        }
        const PlayedScript played = playScript(GetParam(), script);
        EXPECT_EQ(played.status, kRunOk) << script << "\n" << played.output;
      }
    }
  }
}

INVOICEFORM_ON_EACH_STORE(LineItemMovesTest);

}  // namespace
}  // namespace scenario
