// How records lie in the embedded store: readable with plain SQL (columns named after the
// fields, dates as ISO text, numbers as numbers), and a stored value that is not one its field
// can hold is reported as damaged, never read as blank.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "data/invoice_tables.h"
#include "host/sqlite/sqlite_table_store.h"
#include "host/tcursor.h"
#include "tests/support/shared_store.h"

namespace {

using host::TCursor;
using host::Value;

// A plain SQLite connection on the store's file, as a person's SQL tool opens it.
class PlainSql {
 public:
  explicit PlainSql(const std::string& dir) {
    const std::string path = dir + "/" + host::sqlite::SqliteTableStore::kFileName;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~PlainSql() { sqlite3_close(db_); }
  PlainSql(const PlainSql&) = delete;
  PlainSql& operator=(const PlainSql&) = delete;

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string message = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(sql + ": " + message);
    }
  }
  // Each row's columns as text, "NULL" for null.
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    std::vector<std::vector<std::string>> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        row.push_back(text ? text : "NULL");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

class StoredLayoutTest : public ::testing::Test {
 protected:
  StoredLayoutTest() : session_(store_.openSession()) {
    testsupport::createTables(*session_, {data::masterSchema(), data::detailSchema()});
    TCursor master(*session_), detail(*session_);
    EXPECT_TRUE(master.open("MASTER.DB") && master.edit());
    EXPECT_TRUE(
        testsupport::postNew(master, {{"InvoiceNumber", Value::text("000000000001")},
                                      {"Name", Value::text("Acme Hardware")},
                                      {"Amount", Value::number(93.15)},
                                      {"Date", Value::date(*host::Date::fromYmd(2026, 12, 22))}}));
    EXPECT_TRUE(
        testsupport::postNew(master, {{"InvoiceNumber", Value::text("000000000002")},
                                      {"Name", Value::text("Harbour Cafe")},
                                      {"Date", Value::date(*host::Date::fromYmd(987, 3, 4))}}));
    EXPECT_TRUE(detail.open("DETAIL.DB") && detail.edit());
    EXPECT_TRUE(testsupport::postNew(detail, {{"itemNumber", Value::text("000000000003")},
                                              {"SequenceNumber", Value::integer(1)},
                                              {"InvoiceNumber", Value::text("000000000001")},
                                              {"Quantity", Value::number(2)},
                                              {"Description", Value::text("Claw hammer")},
                                              {"Amount", Value::number(31.9)}}));
  }

  // What the form reads of MASTER.DB, and the error it reports when that fails.
  std::string readMaster() {
    TCursor c(*session_);
    session_->errors().clear();
    if (c.open("MASTER.DB")) (void)c.scan([](TCursor&) { return true; });
    const std::string message = session_->errors().topMessage();
    session_->errors().clear();
    return message;
  }

  testsupport::SharedStore store_;
  std::unique_ptr<host::Session> session_;
};

TEST_F(StoredLayoutTest, APersonReadsTheTablesWithPlainSql) {
  PlainSql sql(store_.path());
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(sql.rows("SELECT InvoiceNumber, Name, Amount, typeof(Amount), Date, typeof(Date) "
                     "FROM \"MASTER.DB\" ORDER BY Date"),
            (Rows{{"000000000002", "Harbour Cafe", "NULL", "null", "0987-03-04", "text"},
                  {"000000000001", "Acme Hardware", "93.15", "real", "2026-12-22", "text"}}));
  EXPECT_EQ(
      sql.rows("SELECT m.Name, d.Description, d.Quantity * d.Amount, typeof(d.SequenceNumber) "
               "FROM \"MASTER.DB\" m JOIN \"DETAIL.DB\" d USING (InvoiceNumber)"),
      (Rows{{"Acme Hardware", "Claw hammer", "63.8", "integer"}}));
  // A record a tool adds in the same terms is one the form reads.
  sql.exec(
      "INSERT INTO \"MASTER.DB\"(InvoiceNumber, Name, Amount, Date) "
      "VALUES('000000000009', 'Typed in SQL', 5, '2027-01-31')");
  TCursor c(*session_);
  ASSERT_TRUE(c.open("MASTER.DB"));
  ASSERT_TRUE(c.qLocate(Value::text("000000000009")));
  EXPECT_EQ(c.fieldValue("Amount"), Value::number(5));
  EXPECT_EQ(c.fieldValue("Date"), Value::date(*host::Date::fromYmd(2027, 1, 31)));
}

TEST_F(StoredLayoutTest, AValueItsFieldCannotHoldIsDamagedNeverBlank) {
  struct Case {
    std::string assignment;  // to MASTER.DB record 1
    const char* field;
  };
  for (const Case& c : {
           Case{"Date = '2026-02-30'", "Date"}, Case{"Date = '2026-1-5'", "Date"},
           Case{"Date = '0000-01-01'", "Date"}, Case{"Date = 20000", "Date"},
           Case{"Amount = '12abc'", "Amount"}, Case{"Amount = x'00ff'", "Amount"},
           Case{"Name = '" + std::string(41, 'x') + "'", "Name"},
           Case{"Name = x'41'", "Name"},  // binary data, not text
       }) {
    SCOPED_TRACE(c.assignment);
    PlainSql sql(store_.path());
    sql.exec("SAVEPOINT s");
    sql.exec("UPDATE \"MASTER.DB\" SET " + c.assignment + " WHERE id = 1");
    sql.exec("RELEASE s");
    const std::string message = readMaster();
    EXPECT_NE(message.find("MASTER.DB record 1 is damaged"), std::string::npos) << message;
    EXPECT_NE(message.find(std::string("field ") + c.field), std::string::npos) << message;

    std::vector<std::string> problems;
    ASSERT_TRUE(session_->sharedStore().checkIntegrity(problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("MASTER.DB record 1 is damaged"), std::string::npos) << problems[0];

    sql.exec(
        "UPDATE \"MASTER.DB\" SET Amount = 93.15, Date = '2026-12-22', "
        "Name = 'Acme Hardware' WHERE id = 1");
    EXPECT_EQ(readMaster(), "");
  }
}

TEST_F(StoredLayoutTest, ShortIntegersAndTextLengthsAreCheckedToo) {
  PlainSql sql(store_.path());
  sql.exec("UPDATE \"DETAIL.DB\" SET SequenceNumber = 40000, Description = '" +
           std::string(41, 'x') + "' WHERE id = 1");
  TCursor c(*session_);
  session_->errors().clear();
  EXPECT_FALSE(c.open("DETAIL.DB"));
  EXPECT_NE(session_->errors().topMessage().find("DETAIL.DB record 1 is damaged"),
            std::string::npos);
  session_->errors().clear();
  std::vector<std::string> problems;
  ASSERT_TRUE(session_->sharedStore().checkIntegrity(problems));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("field SequenceNumber holds 40000"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("field Description"), std::string::npos) << problems[1];
}

}  // namespace
