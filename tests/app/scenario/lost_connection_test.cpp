// A form whose server connection is ended while it holds an invoice (the connection is
// terminated, as when the server restarts): the clerk's next action is answered with the
// message that the connection was lost, the change is not written, and another clerk sees the
// invoice as it was stored.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <variant>

#include "app/scenario/runner.h"
#include "app/scenario/script.h"
#include "tests/support/server_database.h"
#include "tests/support/temp_dir.h"

namespace scenario {
namespace {

// The first column of the first row of `sql`, or "" on failure.
std::string queryOne(PGconn* conn, const char* sql) {
  PGresult* r = PQexec(conn, sql);
  std::string v =
      PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  return v;
}

TEST(LostConnectionTest, TheNextActionSaysSoAndTheChangeIsNotWritten) {
  testsupport::TempDir dir;
  testsupport::ServerDatabase database;
  auto parsed = parseScript(
      "init\ndemo\nas alice\nkey F9\ntype X\n"
      // The record lock is taken; alice's connection is ended while she waits.
      "wait 3000\n"
      "key Tab\nkey F9\nexpect dialog Error \"connection to the database server was lost\"\n"
      "expect mode edit\n"
      "as bob\nexpect value Master.Name \"Acme Hardware\"\nkey F9\ntype Z\nkey Tab\nkey F9\n"
      "expect no-dialog\nexpect value Master.Name Z\n",
      "lost.txt");
  ASSERT_TRUE(std::holds_alternative<Script>(parsed));

  // Ends alice's connection as soon as it holds a record lock.
  std::atomic<bool> terminated{false}, stop{false};
  std::thread terminator([&] {
    PGconn* admin = PQconnectdb(database.location().text.c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      const std::string holding =
          queryOne(admin,
                   "SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a USING (pid) WHERE "
                   "l.locktype = 'advisory' AND l.objsubid = 1 AND a.usename = 'alice' AND "
                   "a.datname = current_database()");
      if (!holding.empty() && holding != "0") {
        terminated = queryOne(admin,
                              "SELECT bool_and(pg_terminate_backend(pid, 10000)) FROM "
                              "pg_stat_activity WHERE usename = 'alice' AND datname = "
                              "current_database()") == "t";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    PQfinish(admin);
  });

  RunOptions options;
  options.server = database.location().text;
  options.privateRoot = dir.sub("private");
  options.today = host::Date::fromYmd(2026, 12, 22);
  std::ostringstream out;
  Runner runner(options, out);
  const int status = runner.play(std::get<Script>(parsed));
  stop = true;
  terminator.join();
  ASSERT_TRUE(terminated) << "alice's connection was never ended\n" << out.str();
  EXPECT_EQ(status, kRunOk) << out.str();
}

}  // namespace
}  // namespace scenario
