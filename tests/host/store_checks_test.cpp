// The stores' checks of records (TableStore::findMisshapen, highestValue, findDuplicateKeys,
// findSharedKeys, findUnlinked) find the same records, in the same order, made by each store
// itself (SQL inside SQLite, SQL on the server) and by the default implementations (reads in
// batches) over each store.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/invoice_tables.h"
#include "host/sqlite/sqlite_table_store.h"
#include "tests/support/assert_ok.h"
#include "tests/support/default_checks_store.h"
#include "tests/support/shared_store.h"
#include "tests/support/value_printer.h"

namespace {

using host::Findings;
using host::TableSchema;
using host::TextShape;
using host::Value;

// The parameter picks the kind of store and whether it is wrapped in a DefaultChecksStore. The
// fixture opens that store, creates the two tables and keeps it in store_; tests add records
// straight through insert() and then ask for findings. The expected lists are written out once and
// hold for every parameter, which is how the implementations are held to one result and one order.
// In a result, rows stops at the limit passed in, while total counts everything found.
enum class Checks { kEmbedded, kEmbeddedDefaults, kServer, kServerDefaults };

bool onServer(Checks c) { return c == Checks::kServer || c == Checks::kServerDefaults; }
bool defaults(Checks c) { return c == Checks::kEmbeddedDefaults || c == Checks::kServerDefaults; }

// GoogleTest finds this by its name and signature and uses it to show the parameter when a test
// fails.
void PrintTo(Checks c, std::ostream* os) {
  *os << (defaults(c) ? "the default checks on " : "the own checks of ")
      << (onServer(c) ? "the server store" : "the embedded store");
}

// GoogleTest requires these suffixes to be unique and made of plain word characters, so the text
// of PrintTo() would not do here.
std::string nameOf(const ::testing::TestParamInfo<Checks>& info) {
  return std::string(onServer(info.param) ? "Server" : "Embedded") +
         (defaults(info.param) ? "Defaults" : "");
}

Value text(const std::string& s) { return Value::text(s); }
Value key(int n) { return text(data::formatKey(n)); }

// Twelve characters, each from '0' to '9': "12" is too short for it and "00000000000x" ends
// outside the range.
const TextShape kKeyShape{12, '0', '9'};

// The schema is taken by value, so clearing its rules leaves the caller's schema as it was.
TableSchema withoutRules(TableSchema schema) {
  schema.rules.clear();
  return schema;
}

class StoreChecksTest : public ::testing::TestWithParam<Checks> {
 protected:
  // The members declared last, master_ and detail_, are ready here because every member is
  // initialised before the constructor's body runs. Creating the tables from the initialiser list
  // of store_ would read them too early.
  StoreChecksTest()
      : shared_(onServer(GetParam()) ? testsupport::StoreKind::kServer
                                     : testsupport::StoreKind::kEmbedded) {
    std::unique_ptr<host::TableStore> real = testsupport::check(
        host::openStore(shared_.location(), host::StoreOpen::kExisting), "open the store");
    // The wrapper takes over the real store, so the tables are created and filled through it as
    // well.
    if (defaults(GetParam()))
      store_ = std::make_unique<testsupport::DefaultChecksStore>(std::move(real));
    else
      store_ = std::move(real);
    testsupport::check(store_->createTable(master_), "create MASTER.DB");
    testsupport::check(store_->createTable(detail_), "create DETAIL.DB");
  }

  // An invoice: number, name.
  void addInvoice(const Value& number) {
    testsupport::check(
        store_->insert(master_, {number, text("Customer"), Value::blank(), Value::blank()},
                       nullptr),
        "add an invoice");
  }
  // A line item: item number, line number, invoice number.
  void addLine(const Value& item, int line, const Value& invoice) {
    testsupport::check(store_->insert(detail_,
                                      {item, Value::integer(line), invoice, Value::number(1),
                                       text("Item"), Value::number(10)},
                                      nullptr),
                       "add a line item");
  }

  // Runs one statement on the store's tables from outside it, as an administrator's tool.
  void execSql(const std::string& sqliteSql, const std::string& serverSql) {
    if (shared_.server()) {
      shared_.server()->execAsAdmin(serverSql);
      return;
    }
    // SQLite has no administrator's session, so a second connection is opened on the store's own
    // file for this one statement.
    const std::string path = shared_.path() + "/" + host::sqlite::SqliteTableStore::kFileName;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sqliteSql.c_str(), nullptr, nullptr, &err);
    // The message is copied before sqlite3_free() releases it, and the connection is closed before
    // the throw, so a failing statement leaks neither.
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(sqliteSql + ": " + message);
  }

  // The first field of each record found.
  static std::vector<Value> firstFields(const Findings& found) {
    std::vector<Value> values;
    for (const host::StoredRow& row : found.rows) values.push_back(row.values.front());
    return values;
  }

  // Positions of the fields in detail_, in the order of the index. They serve both to find the
  // invoice number and to sort the findings, by invoice number and then line number. The index
  // must exist in the schema, as the result of findIndex() is used directly.
  std::vector<int> linkOrder() const { return detail_.findIndex("InvoiceSequenceIndex")->fields; }

  // Declared before store_ and so destroyed after it: the store closes while its location still
  // exists.
  testsupport::SharedStore shared_;
  std::unique_ptr<host::TableStore> store_;
  // As made before the tables stated rules on their keys, so that they hold any key another
  // client wrote, for the checks to find.
  const TableSchema master_ = withoutRules(data::masterSchema());
  const TableSchema detail_ = withoutRules(data::detailSchema());
};

TEST_P(StoreChecksTest, EmptyTablesHoldNothingToFind) {
  Findings found;
  ASSERT_OK_AND_ASSIGN(found, store_->findMisshapen(master_, 0, kKeyShape, 100));
  EXPECT_EQ(found.total, 0);
  EXPECT_TRUE(found.rows.empty());
  ASSERT_OK_AND_ASSIGN(found, store_->findDuplicateKeys(detail_, 100));
  EXPECT_EQ(found.total, 0);
  ASSERT_OK_AND_ASSIGN(found, store_->findSharedKeys(detail_, master_, 100));
  EXPECT_EQ(found.total, 0);
  ASSERT_OK_AND_ASSIGN(found, store_->findUnlinked(detail_, linkOrder(), master_, 100));
  EXPECT_EQ(found.total, 0);
  // Starts as something other than blank, so that the blank expected below must have come from the
  // store.
  Value highest = text("left over");
  ASSERT_OK_AND_ASSIGN(highest, store_->highestValue(master_, 0, &kKeyShape));
  EXPECT_TRUE(highest.isBlank());
  ASSERT_OK_AND_ASSIGN(highest, store_->highestValue(master_, 0, nullptr));
  EXPECT_TRUE(highest.isBlank());
}

TEST_P(StoreChecksTest, KeysNotOfTheShapeAreFoundInKeyOrderBlankFirst) {
  // Added out of order on purpose. The blank, "00000000000x" and "12" fail the shape, and in text
  // order the one starting with '0' comes before the one starting with '1'.
  for (const Value& v : {key(3), text("12"), text("00000000000x"), key(1), Value::blank()})
    addInvoice(v);
  Findings found;
  ASSERT_OK_AND_ASSIGN(found, store_->findMisshapen(master_, 0, kKeyShape, 100));
  EXPECT_EQ(firstFields(found),
            (std::vector<Value>{Value::blank(), text("00000000000x"), text("12")}));
  EXPECT_EQ(found.total, 3);
  ASSERT_EQ(found.rows.size(), 3u);
  EXPECT_EQ(found.rows[2].values[1], text("Customer"));  // the whole record
  EXPECT_GT(found.rows[2].id, 0);
}

TEST_P(StoreChecksTest, NoMoreThanTheLimitIsListedAndAllAreCounted) {
  for (int i = 0; i < 5; ++i) addInvoice(text("bad" + std::to_string(i)));
  for (int i = 0; i < 4; ++i) addLine(key(100 + i), 1, key(90));
  Findings found;
  ASSERT_OK_AND_ASSIGN(found, store_->findMisshapen(master_, 0, kKeyShape, 2));
  EXPECT_EQ(firstFields(found), (std::vector<Value>{text("bad0"), text("bad1")}));
  EXPECT_EQ(found.total, 5);
  ASSERT_OK_AND_ASSIGN(found, store_->findUnlinked(detail_, linkOrder(), master_, 3));
  EXPECT_EQ(firstFields(found), (std::vector<Value>{key(100), key(101), key(102)}));
  EXPECT_EQ(found.total, 4);
  // A limit of 0 asks for the count alone.
  ASSERT_OK_AND_ASSIGN(found, store_->findMisshapen(master_, 0, kKeyShape, 0));
  EXPECT_TRUE(found.rows.empty());
  EXPECT_EQ(found.total, 5);
}

TEST_P(StoreChecksTest, TheHighestValueOfTheShapeSkipsHigherOnesOfAnother) {
  // As text, "abc" is highest, then "99", then key(7). With the shape given both of the first two
  // must be passed over, and without it "abc" wins.
  for (const Value& v : {key(7), text("abc"), key(2), text("99")}) addInvoice(v);
  Value highest;
  ASSERT_OK_AND_ASSIGN(highest, store_->highestValue(master_, 0, &kKeyShape));
  EXPECT_EQ(highest, key(7));
  ASSERT_OK_AND_ASSIGN(highest, store_->highestValue(master_, 0, nullptr));
  EXPECT_EQ(highest, text("abc"));
  // Line numbers are short integers: the highest by value.
  addLine(key(20), 9, key(7));
  // Compared as text, "9" would come after "10"; compared as numbers, 10 is the highest.
  addLine(key(21), 10, key(7));
  ASSERT_OK_AND_ASSIGN(highest, store_->highestValue(detail_, 1, nullptr));
  EXPECT_EQ(highest, Value::integer(10));
}

TEST_P(StoreChecksTest, ALineItemWhoseInvoiceDoesNotExistIsFoundInLinkOrder) {
  addInvoice(key(1));
  addInvoice(key(5));
  addLine(key(2), 1, key(1));
  addLine(key(3), 2, key(1));
  addLine(key(10), 2, key(9));
  addLine(key(11), 1, key(9));
  addLine(key(12), 1, Value::blank());
  addLine(key(13), 1, key(4));
  addLine(key(6), 1, key(5));
  Findings found;
  ASSERT_OK_AND_ASSIGN(found, store_->findUnlinked(detail_, linkOrder(), master_, 100));
  // Blank first, then by invoice number and line number.
  EXPECT_EQ(firstFields(found), (std::vector<Value>{key(12), key(13), key(11), key(10)}));
  EXPECT_EQ(found.total, 4);
}

TEST_P(StoreChecksTest, AnItemNumberThatIsAlsoAnInvoiceNumberIsFoundFromEitherSide) {
  for (int n : {1, 5, 9}) addInvoice(key(n));
  // Seven items against three invoices, with 5 and 9 in both tables.
  for (int n : {2, 5, 6, 7, 8, 9, 10}) addLine(key(n), 1, key(1));
  Findings found;
  // The line items are more than the invoices, and fewer: the lookups start on either side.
  ASSERT_OK_AND_ASSIGN(found, store_->findSharedKeys(detail_, master_, 100));
  EXPECT_EQ(firstFields(found), (std::vector<Value>{key(5), key(9)}));
  EXPECT_EQ(found.total, 2);
  EXPECT_EQ(found.rows[0].values[2], key(1));  // a line item's record
  // With the tables swapped, the records come from the first one named, and the limit of 1 cuts
  // the list but not the total of 2.
  ASSERT_OK_AND_ASSIGN(found, store_->findSharedKeys(master_, detail_, 1));
  EXPECT_EQ(firstFields(found), (std::vector<Value>{key(5)}));
  EXPECT_EQ(found.total, 2);
  EXPECT_EQ(found.rows[0].values[1], text("Customer"));  // an invoice's record
}

TEST_P(StoreChecksTest, BlankKeysNeverMatchButRepeatAsDuplicates) {
  // Two blank invoice numbers are accepted while the unique index is still in place, so blanks can
  // repeat without any change to the table.
  addInvoice(Value::blank());
  addInvoice(Value::blank());
  addInvoice(key(1));
  addLine(Value::blank(), 1, key(1));
  Findings found;
  ASSERT_OK_AND_ASSIGN(found, store_->findDuplicateKeys(master_, 100));
  EXPECT_EQ(firstFields(found), std::vector<Value>{Value::blank()});
  // The total counts the records after the first of each key: two blanks make 1.
  EXPECT_EQ(found.total, 1);
  // Both tables hold a blank key now, and still nothing is shared.
  ASSERT_OK_AND_ASSIGN(found, store_->findSharedKeys(detail_, master_, 100));
  EXPECT_EQ(found.total, 0);
  ASSERT_OK_AND_ASSIGN(found, store_->findDuplicateKeys(detail_, 100));
  EXPECT_EQ(found.total, 0);
}

TEST_P(StoreChecksTest, RepeatedKeysAreFoundWhereNoUniqueIndexKeepsThemApart) {
  addInvoice(key(5));
  addInvoice(key(6));
  // The index has to go before the second key(5) is added, since it would refuse the repeat.
  execSql("DROP INDEX \"MASTER.DB#key\"", "DROP INDEX \"MASTER.DB#key\"");
  addInvoice(key(5));
  addInvoice(key(5));
  addInvoice(key(4));
  Findings found;
  ASSERT_OK_AND_ASSIGN(found, store_->findDuplicateKeys(master_, 1));
  EXPECT_EQ(firstFields(found), std::vector<Value>{key(5)});
  // Three records hold key(5), so two are repeats; the limit of 1 lists only one of them. Keys 6
  // and 4 occur once and do not count.
  EXPECT_EQ(found.total, 2);
}

TEST_P(StoreChecksTest, ChecksThatCannotBeMadeAreRefused) {
  Findings found;
  // '^' comes after '9' in ASCII, so this range runs backwards.
  EXPECT_EQ(store_->findMisshapen(master_, 0, TextShape{12, '^', '9'}, 10).status().code(),
            host::kBadValue);
  // An invoice has four fields, so position 7 is past the end, as -1 below is before the start.
  // Both must come back as a failure and not as empty findings.
  EXPECT_EQ(store_->findMisshapen(master_, 7, kKeyShape, 10).status().code(), host::kBadValue);
  Value highest;
  EXPECT_EQ(store_->highestValue(master_, -1, nullptr).status().code(), host::kBadValue);
  TableSchema keyless = data::sequenceSchema();
  EXPECT_EQ(store_->findSharedKeys(master_, keyless, 10).status().code(), host::kBadValue);
  // Without link fields there is nothing to look an invoice up by.
  EXPECT_EQ(store_->findUnlinked(detail_, {}, master_, 10).status().code(), host::kBadValue);
}

TEST_P(StoreChecksTest, OtherWorkUsesTheStoreWhileItChecksItself) {
  addInvoice(key(1));
  addLine(key(2), 1, key(3));
  std::vector<std::string> problems;
  Findings found;
  // The work given here uses the same store_ that is being checked, so a check that kept the store
  // to itself would block it or make it fail. Its findings reach the test through the captured
  // variable.
  ASSERT_TRUE(store_->checkIntegrityAlongside(
      problems,
      [&]() -> host::Status {
        HOST_ASSIGN_OR_RETURN(found, store_->findUnlinked(detail_, linkOrder(), master_, 10));
        return host::Status::ok();
      },
      {}));
  // front() is evaluated only when the expectation fails, which is when there is an entry to read.
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(firstFields(found), std::vector<Value>{key(2)});
  const host::Status failed = store_->checkIntegrityAlongside(
      problems, [] { return host::Status::error(host::kStoreFault, "the work beside failed"); },
      {});
  // The failure of the work beside comes back with its own code and message, although the tables
  // themselves have no problems.
  EXPECT_EQ(failed.code(), host::kStoreFault);
  EXPECT_EQ(failed.message(), "the work beside failed");
}

// A new way of running the checks needs an entry here as well as in the enum, onServer(),
// defaults() and nameOf(), or it is never run.
INSTANTIATE_TEST_SUITE_P(Stores, StoreChecksTest,
                         ::testing::Values(Checks::kEmbedded, Checks::kEmbeddedDefaults,
                                           Checks::kServer, Checks::kServerDefaults),
                         nameOf);

}  // namespace
