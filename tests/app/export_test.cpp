// invoicectl export on either store: the CSV read back with an RFC 4180 reader holds exactly
// what the tables hold, the dates choose the invoices, and JSON and a decimal comma come out
// as their readers expect.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/admin.h"
#include "app/invoice_export.h"
#include "data/invoice_tables.h"
#include "host/tcursor.h"
#include "host/transaction.h"
#include "tests/support/assert_ok.h"
#include "tests/support/run_program.h"
#include "tests/support/server_database.h"
#include "tests/support/shared_store.h"
#include "tests/support/store_kinds.h"
#include "tests/support/temp_dir.h"

// The tests run the invoicectl program with its export command, parse what it prints with a strict
// CSV reader written here, and compare the rows with ones built straight from the tables through a
// session the fixture holds open. The expected rows thus come from a separate path: records of
// both tables are scanned, line items grouped under their invoice's key, and the two joined in
// memory. The fixture must install the store before it opens that session, and the program must be
// pointed at the same store. The last test calls the exporter in-process instead, to hand it
// regional settings of its own.
extern char** environ;

namespace {

using host::Value;
using Rows = std::vector<std::vector<std::string>>;

struct Outcome {
  int exitCode = -1;
  std::string out;  // standard output alone; standard error is the test's
};

// The words go to the program as separate arguments, with its own path put in front. Keeping
// standard error out matters to the callers, which parse the whole output as CSV or compare it as
// JSON.
Outcome invoicectl(std::vector<std::string> args) {
  args.insert(args.begin(), INVOICECTL);
  testsupport::ProgramRun ran =
      testsupport::runProgram(std::move(args), testsupport::Streams::kStdoutOnly);
  return {ran.exitCode, std::move(ran.output)};
}

// An RFC 4180 reader: records end in CRLF, a quoted field may hold commas, quotes (doubled)
// and line breaks. Nullopt for text that breaks the rules (a stray quote, an open quote, a
// bare LF).
std::optional<Rows> readCsv(const std::string& text) {
  Rows rows;
  std::vector<std::string> record;
  std::string field;
  // quoted is true between the opening and the closing quote; wasQuoted stays true from the
  // opening quote to the next comma or CRLF, so that text after a closing quote can be refused.
  bool quoted = false, wasQuoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      if (!field.empty() || wasQuoted) return std::nullopt;
      quoted = wasQuoted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      // A moved-from string has an unspecified value, so it is cleared before the next field is
      // gathered in it; the same holds for record below.
      field.clear();
      wasQuoted = false;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      record.push_back(std::move(field));
      rows.push_back(std::move(record));
      field.clear();
      record.clear();
      wasQuoted = false;
      ++i;
    } else if (c == '\r' || c == '\n' || wasQuoted) {
      return std::nullopt;
    } else {
      field += c;
    }
  }
  // Every record must have ended in CRLF: a final "a" is still in field here, and a final "a," has
  // left one field in record. Empty text passes, as no rows.
  if (quoted || !field.empty() || !record.empty()) return std::nullopt;
  return rows;
}

TEST(CsvReaderTest, ReadsWhatTheRulesAllowAndRefusesTheRest) {
  // One record of three fields: the quoted one keeps its comma, its line break and one of each
  // pair of quotes, and the comma just before the CRLF makes an empty last field.
  EXPECT_EQ(readCsv("a,\"b,\"\"c\"\"\r\nd\",\r\n"), (Rows{{"a", "b,\"c\"\r\nd", ""}}));
  // In order: a quote inside a plain field, text after a closing quote, a quote left open, a bare
  // LF, and no CRLF at the end.
  for (const char* bad : {"a\"b\r\n", "\"a\"b\r\n", "\"a\r\n", "a\nb\r\n", "a"}) {
    EXPECT_FALSE(readCsv(bad)) << bad;
  }
}

const std::vector<std::string> kHeader = {
    "InvoiceNumber", "Name", "Date", "InvoiceAmount", "Line", "Quantity", "Description", "Amount"};

// A number as the fixed settings show it (and as the CSV writes it with a '.' point).
std::string plain(const Value& value) {
  if (value.isBlank()) return "";
  char text[64];
  // Without a format, to_chars writes the shortest text that reads back as the same double,
  // whatever the locale: 1.5 gives "1.5" and 1 gives "1".
  const auto end = std::to_chars(text, text + sizeof text, value.numeric()).ptr;
  return std::string(text, end);
}

// What the CSV must hold, read from the tables: per invoice in key order, per line in its
// order, the fields' values as text.
Rows expectedRows(host::Session& session, const app::InvoiceDates& dates) {
  host::TableStore& store = session.sharedStore();
  const host::StatusOr<std::optional<host::TableSchema>> master =
      store.findTable(data::kMasterTable);
  const host::StatusOr<std::optional<host::TableSchema>> detail =
      store.findTable(data::kDetailTable);
  EXPECT_TRUE(master);
  EXPECT_TRUE(detail);
  // Invoice key, then sequence number, then the line's four CSV fields. The map puts the lines in
  // sequence order however the scan meets them; a second line with the same invoice and sequence
  // would replace the first.
  std::map<std::string, std::map<std::int64_t, std::vector<std::string>>> lines;
  EXPECT_TRUE(app::forEachRecord(store, **detail, [&](const host::StoredRow& l) {
    lines[l.values[2].toString()][static_cast<std::int64_t>(l.values[1].numeric())] = {
        plain(l.values[1]), plain(l.values[3]), l.values[4].toString(), plain(l.values[5])};
  }));
  Rows rows{kHeader};
  // Invoices drive the join, so a line item whose invoice is not in the master table adds no row.
  // The CSV has the date before the amount, the reverse of the record's order.
  EXPECT_TRUE(app::forEachRecord(store, **master, [&](const host::StoredRow& inv) {
    if (!dates.holds(inv.values[3])) return;
    const std::vector<std::string> head = {
        inv.values[0].toString(), inv.values[1].toString(),
        inv.values[3].isDate() ? inv.values[3].asDate().toIso() : "", plain(inv.values[2])};
    auto found = lines.find(inv.values[0].toString());
    if (found == lines.end()) {
      rows.push_back(head);
      // An invoice without lines still gets one row, its four line fields empty, to match the
      // header's eight columns.
      rows.back().resize(8);
      return;
    }
    // The invoice's four fields are repeated on the row of each of its lines.
    for (const auto& [sequence, line] : found->second) {
      rows.push_back(head);
      rows.back().insert(rows.back().end(), line.begin(), line.end());
    }
  }));
  return rows;
}

class ExportTest : public testsupport::OnEachStore {
 protected:
  // The server database must exist before SetUp, since location() and where() choose the store by
  // whether server_ is set.
  ExportTest() {
    if (GetParam() == testsupport::StoreKind::kServer) server_.emplace();
  }
  host::StoreLocation location() const {
    return server_ ? server_->location() : host::StoreLocation::directory(dir_.sub("shared"));
  }
  // The same store as location(), but as command-line words: the --store option for a server, a
  // bare directory otherwise. The two must agree, or the export would be compared with another
  // store's tables.
  std::vector<std::string> where() const {
    if (server_) return {"--store", server_->location().text};
    return {dir_.sub("shared")};
  }
  Outcome run(std::vector<std::string> args) {
    const std::vector<std::string> at = where();
    args.insert(args.end(), at.begin(), at.end());
    return invoicectl(args);
  }

  // The demo invoices, and one whose fields CSV must quote, with a line of fractions.
  void SetUp() override {
    // The fixed day keeps the demo's dates the same whenever the test runs; the date ranges asked
    // for below depend on them.
    std::vector<std::string> init = {"init", "--demo",  "--counter",
                                     "1000", "--today", "2026-12-22"};
    ASSERT_EQ(run(init).exitCode, 0);
    ASSERT_OK_AND_ASSIGN(session_, host::Session::open(location(), "", "admin"));
    host::TCursor invoices(*session_), lines(*session_);
    ASSERT_TRUE(invoices.open(data::kMasterTable) && invoices.edit());
    ASSERT_TRUE(
        testsupport::postNew(invoices, {{"InvoiceNumber", Value::text("000000005000")},
                                        {"Name", Value::text("Say \"hi\", Ltd")},
                                        {"Amount", Value::number(-3.375)},
                                        {"Date", Value::date(*host::Date::fromYmd(2026, 11, 30))}}))
        << session_->errors().topMessage();
    ASSERT_TRUE(lines.open(data::kDetailTable) && lines.edit());
    ASSERT_TRUE(testsupport::postNew(lines, {{"itemNumber", Value::text("000000005001")},
                                             {"SequenceNumber", Value::integer(1)},
                                             {"InvoiceNumber", Value::text("000000005000")},
                                             {"Quantity", Value::number(1.5)},
                                             {"Description", Value::text("Tape, \"wide\"")},
                                             {"Amount", Value::number(-3.375)}}))
        << session_->errors().topMessage();
    ASSERT_TRUE(invoices.close() && lines.close());
  }

  testsupport::TempDir dir_;
  std::optional<testsupport::ServerDatabase> server_;
  // Declared last and so destroyed first: the session is closed before the database or directory
  // it uses goes away.
  std::unique_ptr<host::Session> session_;
};

TEST_P(ExportTest, TheCsvReadBackHoldsWhatTheTablesHold) {
  struct Case {
    std::vector<std::string> options;
    app::InvoiceDates dates;
  };
  // No limits, both limits, and an upper limit alone. The last takes in the invoice of 2026-11-30
  // added by SetUp.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"--from", "2026-12-14", "--to", "2026-12-20"},
       {host::Date::fromYmd(2026, 12, 14), host::Date::fromYmd(2026, 12, 20)}},
      {{"--to", "2026-12-13"}, {std::nullopt, host::Date::fromYmd(2026, 12, 13)}},
  };
  for (const Case& c : cases) {
    // The C locale gives numbers a '.' point, as plain() writes them.
    std::vector<std::string> args = {"export", "--csv", "--locale", "C"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome exported = run(args);
    ASSERT_EQ(exported.exitCode, 0) << exported.out;
    const std::optional<Rows> rows = readCsv(exported.out);
    ASSERT_TRUE(rows) << "not RFC 4180:\n" << exported.out;
    const Rows expected = expectedRows(*session_, c.dates);
    EXPECT_EQ(*rows, expected);
    // The header counts as one row, so more than one means that an invoice was compared.
    EXPECT_GT(expected.size(), 1u) << "every case exports some invoice";
  }
}

// The line items are read a page at a time beside the invoices: an invoice whose lines fill
// more than a page, and line items of no invoice before and after the others, come out right.
TEST_P(ExportTest, LinesAcrossPagesAndLinesOfNoInvoiceAreExportedRightly) {
  {
    // One transaction holds all the added lines, and it is committed before the program, a
    // separate process, reads the store.
    host::Transaction fill(*session_, host::Transaction::Tables::kShared);
    ASSERT_TRUE(fill.begin());
    host::TCursor lines(*session_);
    ASSERT_TRUE(lines.open(data::kDetailTable) && lines.edit());
    auto line = [&](int item, int sequence, const char* invoice) {
      return testsupport::postNew(lines,
                                  {{"itemNumber", Value::text(data::formatKey(item))},
                                   {"SequenceNumber", Value::integer(sequence)},
                                   {"InvoiceNumber", Value::text(invoice)},
                                   {"Quantity", Value::number(1)},
                                   {"Description", Value::text("Line " + std::to_string(sequence))},
                                   {"Amount", Value::number(sequence)}});
    };
    // Sequence 1 is the line SetUp added, so the invoice ends with 1200 lines. The item keys run
    // from 6002 to 7200, clear of 5001 before them and 9001 after.
    for (int n = 2; n <= 1200; ++n) ASSERT_TRUE(line(6000 + n, n, "000000005000"));
    ASSERT_TRUE(line(9001, 1, "000000000000"));  // of no invoice, before every one
    ASSERT_TRUE(line(9002, 1, "000000009999"));  // and after
    ASSERT_TRUE(lines.close());
    ASSERT_TRUE(fill.commit());
  }
  const Outcome exported = run({"export", "--csv", "--locale", "C"});
  ASSERT_EQ(exported.exitCode, 0) << exported.out;
  const std::optional<Rows> rows = readCsv(exported.out);
  ASSERT_TRUE(rows);
  const Rows expected = expectedRows(*session_, {});
  // The sizes are compared first, so that a difference in the number of rows shows as two plain
  // numbers.
  EXPECT_EQ(rows->size(), expected.size());
  EXPECT_EQ(*rows, expected);
  // The header and the 1200 lines alone make 1201 rows, which shows that the long invoice was
  // exported whole.
  EXPECT_GT(expected.size(), 1200u);
}

TEST_P(ExportTest, JsonHoldsEachInvoiceWithItsLinesAndEscapesQuotes) {
  // The same day as both limits: each limit is inclusive, and the expected text holds just the
  // invoice SetUp added.
  const Outcome exported = run({"export", "--json", "--from", "2026-11-30", "--to", "2026-11-30"});
  ASSERT_EQ(exported.exitCode, 0) << exported.out;
  EXPECT_EQ(exported.out,
            "[\n{\"InvoiceNumber\":\"000000005000\",\"Name\":\"Say \\\"hi\\\", "
            "Ltd\",\"Date\":\"2026-11-30\",\"Amount\":-3.375,\"lines\":[{\"SequenceNumber\":1,"
            "\"Quantity\":1.5,\"Description\":\"Tape, \\\"wide\\\"\",\"Amount\":-3.375}]}\n]\n");
}

TEST_P(ExportTest, ABadDateIsABadCommandLine) {
  EXPECT_EQ(run({"export", "--from", "2026-02-30"}).exitCode, 2);
  // The two formats exclude each other.
  EXPECT_EQ(run({"export", "--csv", "--json"}).exitCode, 2);
}

INVOICEFORM_ON_EACH_STORE(ExportTest);

// Where the decimal point is a comma, a number is quoted, and reads back with that point.
TEST(ExportNumbersTest, ADecimalCommaIsQuoted) {
  testsupport::TempDir dir;
  ASSERT_TRUE(app::installTables(dir.sub("shared"), 1));
  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> session,
                       host::Session::openEmbedded(dir.sub("shared"), "", "admin"));
  host::TCursor invoices(*session);
  ASSERT_TRUE(invoices.open(data::kMasterTable) && invoices.edit());
  // With no date and no line items, this invoice also covers the empty date and the row padded
  // with empty line fields.
  ASSERT_TRUE(testsupport::postNew(invoices, {{"InvoiceNumber", Value::text("000000000001")},
                                              {"Name", Value::text("Acme")},
                                              {"Amount", Value::number(1234.5)}}));
  ASSERT_TRUE(invoices.close());
  host::form::RegionalSettings comma;
  comma.decimalPoint = ",";
  // The separator is set, yet the expected text is 1234,5 and not 1.234,5: the export does not
  // group digits.
  comma.thousandsSeparator = ".";
  std::ostringstream out;
  ASSERT_TRUE(app::exportCsv(*session, {}, comma, out, nullptr));
  const std::optional<Rows> rows = readCsv(out.str());
  ASSERT_TRUE(rows) << out.str();
  EXPECT_EQ(*rows, (Rows{kHeader, {"000000000001", "Acme", "", "1234,5", "", "", "", ""}}));
  // readCsv drops the quotes, so the raw text is searched for them as well. Unquoted, the number
  // would read back as two fields, 1234 and 5.
  EXPECT_NE(out.str().find(",\"1234,5\","), std::string::npos) << out.str();
}

}  // namespace
