// invoicectl init on the server installs everything or nothing: a failure half-way (a table of
// the same name made by another client) leaves no table behind, and once the cause is gone the
// next init succeeds.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "app/admin.h"
#include "tests/support/shared_store.h"

namespace app {
namespace {

TEST(ServerInitTest, AFailureHalfWayLeavesNothingAndTheNextInitSucceeds) {
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  // Made after the first table the install makes, so that the install fails on its way.
  store.server()->execAsAdmin("CREATE TABLE \"Sequence\"(n integer)");
  std::vector<std::string> leftToRun;
  const host::Status failed = installTables(store.location(), 1, &leftToRun);
  EXPECT_FALSE(failed);
  std::string user;
  std::unique_ptr<host::TableStore> opened;
  ASSERT_TRUE(host::openStore(store.location(), host::StoreOpen::kExisting, user, opened));
  std::vector<std::string> tables;
  ASSERT_TRUE(opened->listTables(tables));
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

}  // namespace
}  // namespace app
