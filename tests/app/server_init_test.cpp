// invoicectl init on the server installs everything or nothing: a failure half-way (a table of
// the same name made by another client) leaves no table behind, and once the cause is gone the
// next init succeeds.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "app/admin.h"
#include "data/invoice_tables.h"
#include "host/session.h"
#include "host/store_factory.h"
#include "host/tcursor.h"
#include "tests/support/assert_ok.h"
#include "tests/support/server_database.h"
#include "tests/support/shared_store.h"
#include "tests/support/temp_dir.h"

namespace app {
namespace {

TEST(ServerInitTest, AFailureHalfWayLeavesNothingAndTheNextInitSucceeds) {
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  // Made after the first table the install makes, so that the install fails on its way.
  store.server()->execAsAdmin("CREATE TABLE \"Sequence\"(n integer)");
  std::vector<std::string> leftToRun;
  const host::Status failed = installTables(store.location(), 1, &leftToRun);
  EXPECT_FALSE(failed);
  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::TableStore> opened,
                       host::openStore(store.location(), host::StoreOpen::kExisting));
  ASSERT_OK_AND_ASSIGN(const std::vector<std::string> tables, opened->listTables());
  EXPECT_TRUE(tables.empty()) << tables.front();

  store.server()->execAsAdmin("DROP TABLE \"Sequence\"");
  const host::Status again = installTables(store.location(), 1, &leftToRun);
  EXPECT_TRUE(again) << again.message();
  // The store says which layout it has, to every role that reads it.
  PGconn* reader = PQconnectdb((store.location().text + " user=reporter").c_str());
  PGresult* r = PQexec(reader, "SELECT version FROM \"_store_version\"");
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(reader);
  ASSERT_EQ(PQntuples(r), 1);
  EXPECT_STREQ(PQgetvalue(r, 0, 0), "2");
  PQclear(r);
  PQfinish(reader);
}

// The admin's answer to one query in the test database.
std::string askAsAdmin(const testsupport::ServerDatabase& store, const char* sql) {
  PGconn* conn = PQconnectdb(store.location().text.c_str());
  PGresult* r = PQexec(conn, sql);
  std::string answer = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                           ? PQgetvalue(r, 0, 0)
                           : std::string("error: ") + PQerrorMessage(conn);
  PQclear(r);
  PQfinish(conn);
  return answer;
}

// A store installed in a schema named with the connection string is there alone, and a clerk
// whose search_path names only other schemas works in it through the rights init grants.
TEST(ServerInitTest, TheStoreGoesIntoTheSchemaTheConnectionStringNames) {
  // A database without a store yet: the one store goes into Sales.
  const testsupport::ServerDatabase store;
  const testsupport::TempDir dir;
  const host::StoreLocation sales =
      host::StoreLocation::server(store.location().text + " schema=Sales");
  std::vector<std::string> leftToRun;
  const host::Status installed = installTables(sales, 1, &leftToRun);
  ASSERT_TRUE(installed) << installed.message();
  EXPECT_EQ(askAsAdmin(store, "SELECT to_regclass('\"Sales\".\"MASTER.DB\"') IS NOT NULL"), "t");
  EXPECT_EQ(askAsAdmin(store, "SELECT count(*) FROM pg_tables WHERE tablename = 'MASTER.DB'"), "1");
  store.execAsAdmin("ALTER ROLE alice IN DATABASE " +
                    askAsAdmin(store, "SELECT quote_ident(current_database())") +
                    " SET search_path = nowhere");
  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> clerk,
                       host::Session::open(sales.asRole("alice"), dir.path(), "alice"));
  host::TCursor invoices(*clerk);
  ASSERT_TRUE(invoices.open("MASTER.DB") && invoices.edit()) << clerk->errors().topMessage();
  ASSERT_TRUE(
      testsupport::postNew(invoices, {{"InvoiceNumber", host::Value::text("000000000001")}}))
      << clerk->errors().topMessage();
  EXPECT_EQ(askAsAdmin(store, "SELECT count(*) FROM \"Sales\".\"MASTER.DB\""), "1");
  store.execAsAdmin("ALTER ROLE alice IN DATABASE " +
                    askAsAdmin(store, "SELECT quote_ident(current_database())") +
                    " RESET search_path");

  // Record ids, and so record locks, are one store's: a second store in the database is refused.
  const host::Status second =
      installTables(host::StoreLocation::server(store.location().text + " schema=other"), 1);
  EXPECT_EQ(second.code(), host::kTableExists) << second.message();
  EXPECT_NE(second.message().find("in schema Sales"), std::string::npos) << second.message();
  EXPECT_EQ(askAsAdmin(store, "SELECT count(*) FROM pg_namespace WHERE nspname = 'other'"), "0");
}

TEST(ServerInitTest, ASchemaNameThatIsNoPlainNameIsRefusedBeforeAnythingIsMade) {
  const testsupport::ServerDatabase store;
  for (const char* name : {"", "a;b", "1sales", "pg_sales", "'x\"y'", "'a b'", "s\\'x"}) {
    SCOPED_TRACE(name);
    const host::Status s =
        installTables(host::StoreLocation::server(store.location().text + " schema=" + name), 1);
    EXPECT_EQ(s.code(), host::kBadValue) << s.message();
  }
  EXPECT_EQ(askAsAdmin(store,
                       "SELECT count(*) FROM pg_namespace WHERE nspname NOT LIKE 'pg\\_%' AND "
                       "nspname NOT IN ('public', 'information_schema')"),
            "0");
}

// The history is a record of what happened: a clerk's role may add to it and read it, but
// neither change nor delete an entry.
TEST(ServerInitTest, AClerkMayAddToTheHistoryButNeverChangeOrDeleteIt) {
  const testsupport::ServerDatabase store;
  ASSERT_TRUE(installTables(store.location(), 1));
  ASSERT_OK_AND_ASSIGN(
      const std::unique_ptr<host::TableStore> clerk,
      host::openStore(store.location().asRole("alice"), host::StoreOpen::kExisting));
  ASSERT_OK_AND_ASSIGN(const std::optional<host::TableSchema> history,
                       clerk->findTable(std::string(data::kHistoryTable)));
  ASSERT_TRUE(history);
  std::vector<host::Value> entry(history->fields.size());
  entry[0] = host::Value::text("000000000001");
  entry[1] = host::Value::number(1);
  entry[2] = host::Value::number(0);
  const host::StatusOr<host::RowId> added = clerk->insert(*history, entry, nullptr);
  ASSERT_TRUE(added) << added.status().message();
  const host::RowId id = *added;
  entry[1] = host::Value::number(2);
  EXPECT_EQ(clerk->update(*history, id, entry).code(), host::kNotAllowed);
  EXPECT_EQ(clerk->remove(*history, id).code(), host::kNotAllowed);
  EXPECT_EQ(askAsAdmin(store, "SELECT count(*) FROM \"History\" WHERE \"Entry\" = 1"), "1");
}

}  // namespace
}  // namespace app
