// Eight clerks' processes lock, change and commit the same three invoices in a loop. Each
// holder proves that it is alone while it holds an invoice's lock (an O_EXCL marker file per
// invoice, made once the lock is taken and removed only as its commit gives the lock up, so
// the commit is inside the proof); the clerks must have met (some were refused an invoice
// another held), or nothing was contended. Afterwards every committed line is there exactly
// once and the store passes invoicectl's check.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/admin.h"
#include "tests/faults/child_process.h"
#include "tests/faults/clerk_model.h"
#include "tests/faults/fault_scale.h"
#include "tests/support/assert_ok.h"
#include "tests/support/invoice_form.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ContentionTest, NeverTwoHoldersAndEveryCommittedChangeIsThere) {
  testsupport::TempDir dir;
  testsupport::installInvoiceTables(dir.sub("shared"), true);
  const int rounds = faults::scaled(6);
  std::vector<std::unique_ptr<faults::ChildProcess>> clerks;
  for (int i = 1; i <= 8; ++i) {
    clerks.push_back(std::make_unique<faults::ChildProcess>(
        CLERK, std::vector<std::string>{"contend", dir.sub("shared"), dir.sub("private"),
                                        "clerk" + std::to_string(i), std::to_string(i),
                                        std::to_string(rounds), dir.sub(std::to_string(i) + ".log"),
                                        dir.path()}));
  }
  std::map<std::string, std::vector<std::string>> committed;  // invoice to lines
  int busy = 0;
  for (int i = 1; i <= 8; ++i) {
    const int status = clerks[static_cast<std::size_t>(i - 1)]->wait();
    std::ifstream log(dir.sub(std::to_string(i) + ".log"));
    std::string all;
    for (std::string line; std::getline(log, line);) {
      all += "\n  " + line;
      std::istringstream words(line);
      std::string what, a, b;
      words >> what >> a >> b;
      if (what == "committed") committed[a].push_back(b);
      if (what == "done" && a == "busy") busy += std::stoi(b);
    }
    EXPECT_EQ(faults::ChildProcess::exitCode(status), 0) << "clerk" << i << all;
  }
  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> session,
                       host::Session::openEmbedded(dir.sub("shared"), "", "inspector"));
  const faults::StoredInvoices stored = faults::readStore(*session);
  int total = 0;
  for (const auto& [invoice, lines] : committed) {
    for (const std::string& l : lines) {
      EXPECT_EQ(stored.invoices.at(invoice).lines.count(l), 1u) << l << " of " << invoice;
      ++total;
    }
  }
  EXPECT_EQ(total, 8 * rounds);
  EXPECT_LE(committed.size(), 3u);
  EXPECT_GT(busy, 0) << "the clerks never met: nothing was contended";
  EXPECT_TRUE(stored.locks.empty());
  ASSERT_OK_AND_ASSIGN(const app::CheckReport report, app::checkTables(*session, {}));
  EXPECT_TRUE(report.ok()) << report.problems.front();
  std::printf(
      "%d contention rounds committed by 8 processes on %zu invoices, %d refused while "
      "held by another\n",
      total, committed.size(), busy);
}

}  // namespace
