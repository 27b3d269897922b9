#include "tests/support/server_database.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "host/postgres/pg_connection.h"

namespace testsupport {

namespace {

std::unique_ptr<host::postgres::Connection> connect(const std::string& conninfo) {
  std::unique_ptr<host::postgres::Connection> conn;
  host::Status s = host::postgres::Connection::open(conninfo, "", conn);
  if (!s) throw std::runtime_error("test server: " + s.message());
  return conn;
}

// The store's own tests create and drop tables of their own as any of the test server's
// clerks, who hold a clerk's rights alone: in a test database, a table a clerk makes is handed
// to the clerks' group role (so that every clerk may use and drop it), and the clerks may write
// the store's bookkeeping that making a table writes. The invoice tables that the
// administrator installs keep the rights `invoicectl init --store` grants, and no more.
constexpr const char* kClerksMakeTables =
    "GRANT CREATE ON SCHEMA public TO invoiceform_clerk;"
    "CREATE FUNCTION \"_test_tables_for_clerks\"() RETURNS event_trigger LANGUAGE plpgsql AS $$"
    " DECLARE c record; BEGIN"
    " FOR c IN SELECT * FROM pg_event_trigger_ddl_commands() WHERE object_type IN ('table',"
    " 'sequence') LOOP"
    "  IF NOT (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) THEN"
    "   EXECUTE format('ALTER TABLE %s OWNER TO invoiceform_clerk', c.object_identity);"
    "  ELSIF c.object_identity IN ('public._tables', 'public._store_version') THEN"
    "   EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON %s TO invoiceform_clerk',"
    "    c.object_identity);"
    "  ELSIF c.object_identity = 'public._row_ids' THEN"
    "   GRANT USAGE, SELECT ON SEQUENCE public._row_ids TO invoiceform_clerk;"
    "  END IF; END LOOP; END $$;"
    "CREATE EVENT TRIGGER \"_test_tables_for_clerks\" ON ddl_command_end"
    " WHEN TAG IN ('CREATE TABLE', 'CREATE SEQUENCE')"
    " EXECUTE FUNCTION \"_test_tables_for_clerks\"();";

void run(host::postgres::Connection& conn, const std::string& sql) {
  host::Status s = conn.execScript(sql, "test server");
  if (!s) throw std::runtime_error(s.message());
}

}  // namespace

std::string ServerDatabase::adminConnInfo() {
  const char* base = std::getenv("INVOICEFORM_TEST_PG");
  if (!base || !*base) {
    throw std::runtime_error(
        "INVOICEFORM_TEST_PG is not set: the PostgreSQL test server did not start (run the tests "
        "through ctest, which starts tests/support/pg_server.sh)");
  }
  return base;
}

ServerDatabase::ServerDatabase() {
  static std::atomic<int> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  name_ = "t_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
          std::to_string(now % 1000000007);
  run(*connect(adminConnInfo()), "CREATE DATABASE \"" + name_ + "\"");
  location_ = host::StoreLocation::server(adminConnInfo() + " dbname=" + name_);
  run(*connect(location_.text), kClerksMakeTables);
}

ServerDatabase::~ServerDatabase() {
  try {
    run(*connect(adminConnInfo()), "DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE)");
  } catch (const std::exception&) {
    // The server and everything on it is thrown away after the run.
  }
}

void ServerDatabase::execAsAdmin(const std::string& sql) const {
  run(*connect(location_.text), sql);
}

}  // namespace testsupport
