// The report queries of docs/storage.md, run as they are meant to be: by a member of the
// readers' group role, in plain SQL, on a store that `invoicectl init --store` installed,
// while a clerk's form holds an invoice.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "app/admin.h"
#include "data/invoice_tables.h"
#include "host/session.h"
#include "host/tcursor.h"
#include "tests/support/shared_store.h"

namespace app {
namespace {

using host::Value;

// Every row of `sql` run as `role`, columns joined by '|'.
std::vector<std::string> rowsAs(const testsupport::SharedStore& store, const std::string& role,
                                const std::string& sql) {
  PGconn* conn = PQconnectdb((store.location().text + " user=" + role).c_str());
  PGresult* r = PQexec(conn, sql.c_str());
  EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(conn);
  std::vector<std::string> rows;
  for (int i = 0; i < PQntuples(r); ++i) {
    std::string row;
    for (int f = 0; f < PQnfields(r); ++f) row += (f ? "|" : "") + std::string(PQgetvalue(r, i, f));
    rows.push_back(row);
  }
  PQclear(r);
  PQfinish(conn);
  return rows;
}

TEST(ReportQueriesTest, TheDocumentedReportsRunAsAReader) {
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  std::vector<std::string> leftToRun;
  ASSERT_TRUE(installTables(store.location(), 1, &leftToRun));
  store.server()->execAsAdmin(
      "INSERT INTO \"MASTER.DB\"(\"InvoiceNumber\", \"Name\", \"Amount\", \"Date\") VALUES "
      "('000000000001', 'Acme', 30, '2026-12-20'), ('000000000002', 'Bolt', 12.5, "
      "'2026-12-20'), ('000000000003', 'Cog', 5, '2026-12-21');"
      "INSERT INTO \"DETAIL.DB\"(\"itemNumber\", \"SequenceNumber\", \"InvoiceNumber\") VALUES "
      "('000000000011', 1, '000000000001'), ('000000000012', 2, '000000000001'), "
      "('000000000013', 1, '000000000002');"
      // A lock record whose form is gone: no form holds it.
      "INSERT INTO \"Entitylk\"(\"EntityID\", \"UserID\") VALUES ('000000000002', 'bob')");
  // Alice's form holds invoice 1: its lock record, with the record's lock kept.
  auto alice = store.openSession("alice");
  host::TCursor lock(*alice);
  ASSERT_TRUE(lock.open(data::kEntityLockTable) && lock.edit() && lock.insertRecord() &&
              lock.setFieldValue("EntityID", Value::text("000000000001")) &&
              lock.setFieldValue("UserID", Value::text("alice")) && lock.postRecord())
      << alice->errors().topMessage();

  EXPECT_EQ(rowsAs(store, "reporter",
                   "SELECT \"Date\", count(*), sum(\"Amount\") FROM \"MASTER.DB\" "
                   "GROUP BY \"Date\" ORDER BY \"Date\""),
            (std::vector<std::string>{"2026-12-20|2|42.5", "2026-12-21|1|5"}));
  EXPECT_EQ(rowsAs(store, "reporter",
                   "SELECT m.\"InvoiceNumber\", m.\"Name\", count(d.\"_id\") FROM \"MASTER.DB\" m "
                   "LEFT JOIN \"DETAIL.DB\" d ON d.\"InvoiceNumber\" = m.\"InvoiceNumber\" "
                   "GROUP BY m.\"_id\" ORDER BY m.\"InvoiceNumber\""),
            (std::vector<std::string>{"000000000001|Acme|2", "000000000002|Bolt|1",
                                      "000000000003|Cog|0"}));
  EXPECT_EQ(rowsAs(store, "reporter",
                   "SELECT m.\"InvoiceNumber\", m.\"Name\", e.\"UserID\" FROM \"Entitylk_held\" e "
                   "JOIN \"MASTER.DB\" m ON m.\"InvoiceNumber\" = e.\"EntityID\" WHERE e.held "
                   "ORDER BY m.\"InvoiceNumber\""),
            std::vector<std::string>{"000000000001|Acme|alice"});

  // What happened to invoice 1: an entry as the form writes one (its heading row, then a row
  // per record changed, with the old and new values of the fields that changed), read with
  // the documented query.
  store.server()->execAsAdmin(
      "INSERT INTO \"History\"(\"InvoiceNumber\", \"Entry\", \"Position\", \"Step\", "
      "\"UserID\", \"StepTime\", \"Record\", \"Change\", \"OldName\", \"NewName\", "
      "\"OldAmount\", \"NewAmount\") VALUES "
      "('000000000001', 1, 0, 'Commit', 'alice', '2026-12-20T14:02:05Z', NULL, NULL, NULL, NULL, "
      "NULL, NULL), ('000000000001', 1, 1, 'Commit', 'alice', '2026-12-20T14:02:05Z', "
      "'Invoice', 'Changed', 'Acme Hardware', 'Acme', 30, 42.5)");
  EXPECT_EQ(rowsAs(store, "reporter",
                   "SELECT \"Entry\", \"StepTime\", \"Step\", \"UserID\", \"Record\", "
                   "\"Change\", \"OldName\", \"NewName\", \"OldAmount\", \"NewAmount\" "
                   "FROM \"History\" WHERE \"InvoiceNumber\" = '000000000001' "
                   "ORDER BY \"Entry\" DESC, \"Position\""),
            (std::vector<std::string>{
                "1|2026-12-20T14:02:05Z|Commit|alice||||||",
                "1|2026-12-20T14:02:05Z|Commit|alice|Invoice|Changed|Acme Hardware|Acme|30|42.5"}));
}

}  // namespace
}  // namespace app
