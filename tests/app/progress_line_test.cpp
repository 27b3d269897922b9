// Long work's progress: on a terminal one line rewritten in place when its percent moves, in a
// file or pipe the phase lines alone.

#include "app/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using app::counted;
using app::ProgressLine;
using app::ProgressOutput;

// The same work shown on each kind of output.
std::string shown(ProgressOutput kind) {
  std::ostringstream out;
  {
    ProgressLine progress(out, kind);
    progress.phase("exporting the invoices");
    progress.update("reading invoices", 0, 300);
    progress.update("reading invoices", 1, 300);  // still 0%: not rewritten
    progress.update("reading invoices", 150, 300);
    progress.update("reading invoices", 300, 300);
    progress.phase("read 300 invoices");
    progress.update("copying pages", 7, 0);  // no total: the count alone, left open
  }
  return out.str();
}

TEST(ProgressLineTest, InPlaceOnATerminalPhasesAloneElsewhere) {
  EXPECT_EQ(shown(ProgressOutput::kTerminal),
            "exporting the invoices\n"
            "\rreading invoices: 0% (0 of 300)\033[K"
            "\rreading invoices: 50% (150 of 300)\033[K"
            "\rreading invoices: 100% (300 of 300)\033[K\n"
            "read 300 invoices\n"
            "\rcopying pages: 7\033[K\n");
  EXPECT_EQ(shown(ProgressOutput::kPlain), "exporting the invoices\nread 300 invoices\n");
}

}  // namespace

TEST(ProgressLineTest, ACountOfOneTakesTheSingular) {
  struct Case {
    std::int64_t n;
    const char* shown;
  };
  for (const Case& c : {Case{0, "0 invoices"}, Case{1, "1 invoice"}, Case{2, "2 invoices"}})
    EXPECT_EQ(counted(c.n, "invoice", "invoices"), c.shown);
}
