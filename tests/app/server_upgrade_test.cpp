// invoicectl upgrade brings a server store whose bookkeeping an earlier version laid out (layout
// 1: a change-stamp row bumped by a trigger on each table, table numbers in a table of their
// own, record locks keyed by one number, no recorded layout) up to this version's, in one
// transaction: afterwards the forms open it and its guard reads the two-number locks; a failure
// half-way leaves layout 1 whole; forms of the earlier version still open keep it from starting.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "app/admin.h"
#include "data/invoice_tables.h"
#include "host/store_factory.h"
#include "host/tcursor.h"
#include "tests/support/assert_ok.h"
#include "tests/support/shared_store.h"

namespace app {
namespace {

constexpr const char* kTables[] = {"MASTER.DB", "DETAIL.DB", "Sequence", "Entitylk"};

// The shape layout 1 had, made from this version's install by its administrator (a store of
// that layout had no history table either).
void installLayoutOne(const testsupport::SharedStore& store) {
  ASSERT_TRUE(installTables(store.location(), 1));
  {
    ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::TableStore> tables,
                         host::openStore(store.location(), host::StoreOpen::kExisting));
    ASSERT_TRUE(tables->dropTable(data::historySchema()));
  }
  std::string sql =
      "DROP TABLE \"_store_version\";"
      "CREATE TABLE \"_change_stamp\"(id integer PRIMARY KEY, n bigint NOT NULL);"
      "INSERT INTO \"_change_stamp\" VALUES(1, 0);"
      "CREATE TABLE \"_table_numbers\"(name text PRIMARY KEY, number serial);"
      "CREATE FUNCTION \"_bump_change_stamp\"() RETURNS trigger LANGUAGE plpgsql AS"
      " $$BEGIN UPDATE \"_change_stamp\" SET n = n + 1 WHERE id = 1; RETURN NULL; END$$;"
      "DROP VIEW \"Entitylk_held\";"
      "CREATE OR REPLACE FUNCTION \"_record_lock_held_elsewhere\"(id bigint) RETURNS boolean"
      " LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$"
      " SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_locks WHERE locktype = 'advisory'"
      " AND objsubid = 1 AND granted AND classid = (id >> 32)::oid"
      " AND objid = (id & 4294967295)::oid AND pid <> pg_catalog.pg_backend_pid())$$;";
  for (const char* t : kTables)
    sql += std::string("DROP TRIGGER announce_change ON \"") + t +
           "\"; CREATE TRIGGER change_stamp AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON \"" +
           t + "\" FOR EACH STATEMENT EXECUTE FUNCTION \"_bump_change_stamp\"();";
  store.server()->execAsAdmin(sql);
}

// The first column of each row of `sql`, run by the administrator.
std::vector<std::string> column(const testsupport::SharedStore& store, const std::string& sql) {
  PGconn* conn = PQconnectdb((store.location().text + " user=postgres").c_str());
  PGresult* r = PQexec(conn, sql.c_str());
  std::vector<std::string> rows;
  EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(conn);
  for (int i = 0; i < PQntuples(r); ++i) rows.push_back(PQgetvalue(r, i, 0));
  PQclear(r);
  PQfinish(conn);
  return rows;
}

// The objects that tell the two layouts apart, as one line.
std::string layoutShape(const testsupport::SharedStore& store) {
  std::string shape;
  for (const std::string& row :
       column(store,
              "SELECT concat_ws(' ', to_regclass('\"_change_stamp\"'), "
              "to_regclass('\"_table_numbers\"'),"
              " to_regclass('\"_store_version\"'), to_regclass('\"Entitylk_held\"'),"
              " (SELECT string_agg(DISTINCT tgname, ',' ORDER BY tgname) FROM pg_trigger"
              " WHERE NOT tgisinternal))"))
    shape += row;
  return shape;
}

constexpr const char* kLayoutOne = "_change_stamp _table_numbers change_stamp";
constexpr const char* kLayoutTwo = "_store_version \"Entitylk_held\" announce_change";

TEST(ServerUpgradeTest, ALayoutOneStoreIsRefusedUntilUpgradedThenWorksWithTheNewLocks) {
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  installLayoutOne(store);
  ASSERT_EQ(layoutShape(store), kLayoutOne);
  const host::Status refused =
      host::Session::open(store.location().asRole("alice"), "", "alice").status();
  EXPECT_EQ(refused.code(), host::kStructureMismatch);
  EXPECT_NE(refused.message().find("run invoicectl upgrade --store"), std::string::npos)
      << refused.message();

  ASSERT_OK_AND_ASSIGN(int from, upgradeStoreLayout(store.location()));
  EXPECT_EQ(from, 1);
  EXPECT_EQ(layoutShape(store), kLayoutTwo);
  EXPECT_EQ(column(store, "SELECT version FROM \"_store_version\""), std::vector<std::string>{"2"});
  ASSERT_OK_AND_ASSIGN(from, upgradeStoreLayout(store.location()));
  EXPECT_EQ(from, 0);

  // A form opens it, and a lock record it holds reads as held through the guard's view.
  ASSERT_OK_AND_ASSIGN(
      const std::unique_ptr<host::Session> alice,
      host::Session::open(store.location().asRole("alice"), store.privateRoot(), "alice"));
  host::TCursor lock(*alice);
  ASSERT_TRUE(lock.open("Entitylk") && lock.edit() && lock.insertRecord() &&
              lock.setFieldValue("EntityID", host::Value::text(data::formatKey(1))) &&
              lock.setFieldValue("UserID", host::Value::text("alice")) && lock.postRecord())
      << alice->errors().topMessage();
  EXPECT_EQ(column(store, "SELECT held FROM \"Entitylk_held\""), std::vector<std::string>{"t"});
}

TEST(ServerUpgradeTest, AFailureHalfWayOrAnOpenFormOfTheEarlierVersionLeavesLayoutOneWhole) {
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  installLayoutOne(store);
  // In the way of the guard's view, made last.
  store.server()->execAsAdmin("CREATE TABLE \"Entitylk_held\"(x integer)");
  EXPECT_FALSE(upgradeStoreLayout(store.location()).isOk());
  store.server()->execAsAdmin("DROP TABLE \"Entitylk_held\"");
  EXPECT_EQ(layoutShape(store), kLayoutOne);

  // A form of the earlier version holds a record lock in the one-number form.
  PGconn* form = PQconnectdb((store.location().text + " user=postgres").c_str());
  PQclear(PQexec(form, "SELECT pg_advisory_lock(17)"));
  const host::Status busy = upgradeStoreLayout(store.location()).status();
  EXPECT_EQ(busy.code(), host::kTableInUse) << busy.message();
  EXPECT_EQ(layoutShape(store), kLayoutOne);
  PQfinish(form);

  const host::Status upgraded = upgradeStoreLayout(store.location()).status();
  EXPECT_TRUE(upgraded) << upgraded.message();
  EXPECT_EQ(layoutShape(store), kLayoutTwo);
}

}  // namespace
}  // namespace app
