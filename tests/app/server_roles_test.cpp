// What the group roles that invoicectl init --store grants to may do on the server: a clerk
// reads and writes records and changes no table, a reader reads alone. Each statement is
// run in plain SQL as a member of the role.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/admin.h"
#include "host/postgres/pg_connection.h"
#include "tests/support/shared_store.h"

namespace app {
namespace {

struct Case {
  const char* role;
  const char* sql;
  bool allowed;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.role << ": " << c.sql; }

class ServerRolesTest : public ::testing::TestWithParam<Case> {};

TEST_P(ServerRolesTest, EachRoleMayDoWhatItsWorkNeedsAndNothingMore) {
  const Case& c = GetParam();
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  std::vector<std::string> leftToRun;
  ASSERT_TRUE(installTables(store.location(), 1, &leftToRun));
  EXPECT_TRUE(leftToRun.empty()) << "the administrator was left " << leftToRun.front();
  std::unique_ptr<host::postgres::Connection> conn;
  ASSERT_TRUE(host::postgres::Connection::open(store.location().text, c.role, conn));
  const host::Status s = conn->execScript(c.sql, "statement");
  EXPECT_EQ(s.isOk(), c.allowed) << s.message();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerRolesTest,
    ::testing::Values(
        Case{"clerk1", "SELECT * FROM \"MASTER.DB\", \"DETAIL.DB\", \"Sequence\"", true},
        Case{"clerk1",
             "INSERT INTO \"MASTER.DB\"(\"InvoiceNumber\") VALUES ('000000000001');"
             "UPDATE \"MASTER.DB\" SET \"Name\" = 'x'; DELETE FROM \"DETAIL.DB\"",
             true},
        Case{"clerk1", "SELECT nextval('\"_row_ids\"')", true},
        Case{"clerk1", "DROP TABLE \"DETAIL.DB\"", false},
        Case{"clerk1", "TRUNCATE \"Entitylk\"", false},
        Case{"clerk1", "ALTER TABLE \"MASTER.DB\" ADD COLUMN y int", false},
        Case{"reporter", "SELECT * FROM \"MASTER.DB\", \"DETAIL.DB\", \"Entitylk\"", true},
        Case{"reporter", "INSERT INTO \"MASTER.DB\"(\"InvoiceNumber\") VALUES ('000000000001')",
             false},
        Case{"reporter", "UPDATE \"Sequence\" SET \"SequenceNumber\" = 1", false}));

}  // namespace
}  // namespace app
