// Eight clerks' processes enter invoices on one store at once, a fixed count each. Afterwards
// every key is exact: the invoice and line numbers handed out are exactly the counter's range,
// each once, every invoice with its one line. The throughput against one process alone is
// printed, not asserted: it depends on the machine.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/admin.h"
#include "host/tcursor.h"
#include "tests/faults/child_process.h"
#include "tests/faults/clerk_model.h"
#include "tests/faults/fault_scale.h"
#include "tests/support/assert_ok.h"
#include "tests/support/invoice_form.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs `clerks` processes entering `each` invoices on `shared`; seconds it took.
double enterInvoices(const testsupport::TempDir& dir, const std::string& shared, int clerks,
                     int each) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<faults::ChildProcess>> running;
  for (int i = 1; i <= clerks; ++i) {
    const std::string user = "clerk" + std::to_string(i);
    running.push_back(std::make_unique<faults::ChildProcess>(
        CLERK,
        std::vector<std::string>{"enter", shared, dir.sub("private"), user, std::to_string(i),
                                 std::to_string(each), shared + "-" + user + ".log"}));
  }
  for (auto& p : running) EXPECT_EQ(faults::ChildProcess::exitCode(p->wait()), 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(LoadTest, EightClerksAtOnceHandOutEveryKeyExactlyOnce) {
  testsupport::TempDir dir;
  const int each = faults::scaled(8);
  testsupport::installInvoiceTables(dir.sub("alone"), false);
  testsupport::installInvoiceTables(dir.sub("eight"), false);
  const double alone = enterInvoices(dir, dir.sub("alone"), 1, each);
  const double eight = enterInvoices(dir, dir.sub("eight"), 8, each);

  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> session,
                       host::Session::openEmbedded(dir.sub("eight"), "", "inspector"));
  const faults::StoredInvoices stored = faults::readStore(*session);
  ASSERT_EQ(stored.invoices.size(), static_cast<std::size_t>(8 * each));
  std::set<std::string> names;
  for (const auto& [invoice, s] : stored.invoices) {
    names.insert(s.name);
    EXPECT_EQ(s.lines.size(), 1u) << invoice;
  }
  EXPECT_EQ(names.size(), stored.invoices.size());
  // Each invoice drew one key and its line one more, from 1 on, with no gap and no repeat.
  std::set<std::string> keys;
  host::TCursor master(*session), detail(*session), sequence(*session);
  ASSERT_TRUE(master.open("MASTER.DB") && detail.open("DETAIL.DB") && sequence.open("Sequence"));
  (void)master.scan([&](host::TCursor& c) {
    EXPECT_TRUE(keys.insert(c.fieldValue("InvoiceNumber").toString()).second);
    return true;
  });
  (void)detail.scan([&](host::TCursor& c) {
    EXPECT_TRUE(keys.insert(c.fieldValue("itemNumber").toString()).second);
    return true;
  });
  const int drawn = 16 * each;
  EXPECT_EQ(sequence.fieldValue("SequenceNumber").numeric(), 1 + drawn);
  std::set<std::string> expected;
  for (int k = 1; k <= drawn; ++k) {
    char key[16];
    std::snprintf(key, sizeof key, "%012d", k);  // 12 digits with leading zeros
    expected.insert(key);
  }
  EXPECT_EQ(keys, expected);
  ASSERT_OK_AND_ASSIGN(const app::CheckReport report, app::checkTables(*session, {}));
  EXPECT_TRUE(report.ok()) << report.problems.front();
  std::printf(
      "load: 1 process %d invoices in %.2f s; 8 processes %d invoices in %.2f s; "
      "throughput ratio 8:1 = %.2f\n",
      each, alone, 8 * each, eight, (8 * each / eight) / (each / alone));
}

}  // namespace
