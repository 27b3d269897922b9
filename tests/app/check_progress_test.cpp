// invoicectl check's progress within the store's own check of its file, the long part of a
// large store's check: on a terminal a line updated in place, its percent rising and below
// 100 until that check has ended, then the whole; elsewhere the phase lines alone, the
// file's among them. With the progress told, the store's check finds what it found before.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/admin.h"
#include "app/progress_line.h"
#include "host/session.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kInvoices = 1000;
constexpr int kLines = 10;

void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

class CheckProgressTest : public ::testing::Test {
 protected:
  // A store of kInvoices invoices of kLines line items each, written with plain SQL (a few
  // hundred pages: the check's estimate moves through its percents), folded into the file.
  void SetUp() override {
    ASSERT_TRUE(app::installTables(dir_.path(), 2 * kInvoices * (kLines + 1)));
    ASSERT_EQ(sqlite3_open(file().c_str(), &db_), SQLITE_OK);
    exec(db_,
         "BEGIN;"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(kInvoices) +
             ") INSERT INTO \"MASTER.DB\"(InvoiceNumber, Name, Amount, Date) SELECT "
             "printf('%012d', i), 'Customer ' || i, 100, '2026-12-01' FROM n;"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(kInvoices * kLines) +
             ") INSERT INTO \"DETAIL.DB\"(itemNumber, SequenceNumber, InvoiceNumber, Quantity, "
             "Description, Amount) SELECT printf('%012d', " +
             std::to_string(kInvoices) + " + i), (i - 1) % " + std::to_string(kLines) +
             " + 1, printf('%012d', (i - 1) / " + std::to_string(kLines) +
             " + 1), 1, 'Item', 10 FROM n;"
             "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)");
  }
  void TearDown() override { sqlite3_close(db_); }

  std::string file() const { return dir_.sub("tables.sqlite"); }

  // What the check writes on `kind` of output, and its report.
  std::string checked(app::ProgressOutput kind, app::CheckReport& report) {
    std::unique_ptr<host::Session> session;
    EXPECT_TRUE(host::Session::openEmbedded(dir_.path(), "", "checker", session));
    if (!session) return "";
    std::ostringstream out;
    {
      app::ProgressLine line(out, kind);
      EXPECT_TRUE(app::checkTables(*session, report, &line));
    }
    return out.str();
  }

  testsupport::TempDir dir_;
  sqlite3* db_ = nullptr;
};

TEST_F(CheckProgressTest, ElsewhereThePhaseLinesAloneTheFilesAmongThem) {
  app::CheckReport report;
  const std::string out = checked(app::ProgressOutput::kPlain, report);
  EXPECT_TRUE(report.ok()) << report.problems.front();
  EXPECT_TRUE(std::regex_match(out, std::regex("checking the store\n"
                                               "checking the invoices\n"
                                               "checked 1000 invoices\n"
                                               "checking the line items\n"
                                               "checked 10000 line items\n"
                                               "checked the invoice tables\n"
                                               "checked the store's file: [0-9]+ pages\n"
                                               "checked the store\n")))
      << out;
}

TEST_F(CheckProgressTest, OnATerminalTheFilesLineRisesInPlaceAndIsWholeOnlyAtTheEnd) {
  app::CheckReport report;
  const std::string out = checked(app::ProgressOutput::kTerminal, report);
  EXPECT_TRUE(report.ok()) << report.problems.front();
  const std::regex update(
      "\rchecking the store's file \\(estimated\\): ([0-9]+)% \\(([0-9]+) of ([0-9]+)\\)\033\\[K");
  std::vector<long> percents, done, total;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), update); it != std::sregex_iterator();
       ++it) {
    percents.push_back(std::stol((*it)[1]));
    done.push_back(std::stol((*it)[2]));
    total.push_back(std::stol((*it)[3]));
  }
  ASSERT_FALSE(percents.empty()) << out;
  for (std::size_t i = 1; i < percents.size(); ++i) {
    EXPECT_LT(percents[i - 1], percents[i]) << out;
    EXPECT_EQ(total[i], total[0]) << out;
  }
  for (std::size_t i = 0; i + 1 < percents.size(); ++i) EXPECT_LE(percents[i], 99) << out;
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(done.back(), total.back());
  // The line ends once, with the whole, before the phase that says so.
  EXPECT_NE(
      out.find("\033[K\nchecked the store's file: " + std::to_string(total.back()) + " pages\n"),
      std::string::npos)
      << out;
}

// An index said to hold other fields than those it was made with: its entries no longer
// match their records, which only the store's own check of its file finds.
TEST_F(CheckProgressTest, ASpoiltIndexIsStillFound) {
  exec(db_,
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE INDEX "
       "\"DETAIL.DB#InvoiceSequenceIndex\" ON \"DETAIL.DB\"(\"InvoiceNumber\", \"Quantity\")' "
       "WHERE name = 'DETAIL.DB#InvoiceSequenceIndex'");
  sqlite3_close(db_);
  db_ = nullptr;
  app::CheckReport report;
  checked(app::ProgressOutput::kTerminal, report);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.problems.front(),
            "store: row 2 missing from index DETAIL.DB#InvoiceSequenceIndex");
}

}  // namespace
