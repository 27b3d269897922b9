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
