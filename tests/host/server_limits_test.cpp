// The limits on the server store's waits: a write that another session's lock holds up ends
// with a message saying the store is busy, and a server that accepts a connection and never
// answers does not leave the form waiting for good.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "data/invoice_tables.h"
#include "host/postgres/postgres_table_store.h"
#include "host/store_factory.h"
#include "host/tcursor.h"
#include "tests/support/shared_store.h"

namespace {

using host::TCursor;
using host::Value;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A connection that no limit was set for waits no longer than the store's own limits.
TEST(ServerLimitsTest, AConnectionHasLimitsOnLockWaitsAndStatements) {
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  auto alice = store.openSession("alice");
  PGconn* conn =
      dynamic_cast<host::postgres::PostgresTableStore&>(alice->sharedStore()).connection().raw();
  for (const char* setting : {"lock_timeout", "statement_timeout"}) {
    SCOPED_TRACE(setting);
    PGresult* r = PQexec(conn, (std::string("SHOW ") + setting).c_str());
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
    EXPECT_STRNE(PQgetvalue(r, 0, 0), "0");
    PQclear(r);
  }
}

TEST(ServerLimitsTest, AWriteHeldUpByAnotherSessionEndsWithTheStoreIsBusy) {
  testsupport::SharedStore store(testsupport::StoreKind::kServer);
  // The administrator's own limit for the database is kept (and makes the wait short).
  store.server()->execAsAdmin(
      "DO $$BEGIN EXECUTE format('ALTER DATABASE %I SET lock_timeout = ''150ms''', "
      "current_database()); END$$");
  auto alice = store.openSession("alice");
  testsupport::createTables(*alice, {data::masterSchema()});
  TCursor c(*alice);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", Value::text(data::formatKey(1))}}));

  // A report writer's update left open in another client.
  PGconn* other = PQconnectdb((store.location().text + " user=bob").c_str());
  for (const char* sql : {"BEGIN", "UPDATE \"MASTER.DB\" SET \"Name\" = 'held'"}) {
    PGresult* r = PQexec(other, sql);
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(other);
    PQclear(r);
  }
  alice->errors().clear();
  EXPECT_FALSE(c.setFieldValue("Name", Value::text("Mine")) && c.unlockRecord());
  const std::string message = alice->errors().topMessage();
  EXPECT_TRUE(contains(message, "the store is busy: another session holds a lock")) << message;
  EXPECT_TRUE(contains(message, "150ms")) << message;
  PQfinish(other);
}

// A listener that accepts (the kernel completes the handshake) and never answers.
TEST(ServerLimitsTest, ASilentServerEndsTheConnectAttempt) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) +
                               " dbname=invoices user=alice";
  const host::Status s =
      host::openStore(host::StoreLocation::server(conninfo), host::StoreOpen::kExisting).status();
  EXPECT_FALSE(s);
  EXPECT_TRUE(contains(s.message(), "Cannot connect to the database server")) << s.message();
  EXPECT_TRUE(contains(s.message(), "timeout")) << s.message();
  close(listener);
}

}  // namespace
