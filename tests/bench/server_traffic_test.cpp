// The count of what a connection sends the server, read from its protocol trace: statements
// completed, transactions committed (an explicit COMMIT, or statements run outside a
// transaction), round trips and failures, for the shapes of work the benchmarks count.

#include "bench/server_traffic.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/server_database.h"

namespace {

struct ConnCloser {
  // libpq hands back a connection object even when connecting failed, and that one needs PQfinish
  // as well. unique_ptr does not call this for null.
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnCloser>;

// The result is freed unread, since some cases send statements that are meant to fail. PQexec
// waits for the server's reply, so a call is one round trip however many statements the string
// holds.
void send(PGconn* conn, const std::string& sql) { PQclear(PQexec(conn, sql.c_str())); }

// Uses the unnamed prepared statement, which each PQprepare replaces. Preparing and running are
// separate round trips but complete one statement, hence the {1, 1, 2, 0} of PreparedThenRun.
void sendPrepared(PGconn* conn, const std::string& sql) {
  PQclear(PQprepare(conn, "", sql.c_str(), 0, nullptr));
  PQclear(PQexecPrepared(conn, "", 0, nullptr, nullptr, nullptr, 0));
}

struct Case {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores, as GoogleTest requires.
  const char* name;
  std::vector<std::string> before;  // sent before counting
  std::vector<std::string> work;    // sent while counted, each with PQexec
  bool prepared;                    // each of `work` prepared and then run instead
  bench::ServerTraffic expected;
  // GoogleTest finds this through the argument's type and prints the name for a failing case;
  // otherwise it would dump the struct's bytes.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class ServerTrafficTest : public ::testing::TestWithParam<Case> {};

TEST_P(ServerTrafficTest, CountsWhatTheServerDid) {
  const Case& c = GetParam();
  // Declared before the connection, so that the connection is closed first when the test ends.
  testsupport::ServerDatabase db;
  Conn conn(PQconnectdb(db.location().text.c_str()));
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  send(conn.get(), "CREATE TABLE t(a int)");
  // Sent ahead of countTraffic and so left out of the counts: in BegunBeforeCounting the BEGIN is
  // not counted, but the COMMIT that ends its transaction is.
  for (const std::string& sql : c.before) send(conn.get(), sql);

  const bench::ServerTraffic got = bench::countTraffic(conn.get(), [&] {
    for (const std::string& sql : c.work)
      c.prepared ? sendPrepared(conn.get(), sql) : send(conn.get(), sql);
  });

  // Compared one by one so that a failure tells which count is off. In FailureInOneString the
  // server runs both inserts as one implicit transaction: the first completes, the second fails
  // and undoes it, giving 1 statement, 0 commits, 1 round trip and 1 failure.
  EXPECT_EQ(got.statements, c.expected.statements);
  EXPECT_EQ(got.commits, c.expected.commits);
  EXPECT_EQ(got.roundTrips, c.expected.roundTrips);
  EXPECT_EQ(got.failures, c.expected.failures);
}

// ServerTraffic{statements, commits, round trips, failures}
INSTANTIATE_TEST_SUITE_P(
    Shapes, ServerTrafficTest,
    ::testing::Values(
        Case{"AutocommitWrite", {}, {"INSERT INTO t VALUES(1)"}, false, {1, 1, 1, 0}},
        Case{"AutocommitRead", {}, {"SELECT 1"}, false, {1, 1, 1, 0}},
        Case{"ExplicitCommit",
             {},
             {"BEGIN", "INSERT INTO t VALUES(1)", "INSERT INTO t VALUES(2)", "COMMIT"},
             false,
             {4, 1, 4, 0}},
        Case{"Rollback", {}, {"BEGIN", "INSERT INTO t VALUES(1)", "ROLLBACK"}, false, {3, 0, 3, 0}},
        Case{"CommitOfAFailedTransaction",
             {},
             {"BEGIN", "INSERT INTO nosuch VALUES(1)", "COMMIT"},
             false,
             {2, 0, 3, 1}},
        Case{"FailedAutocommit", {}, {"INSERT INTO nosuch VALUES(1)"}, false, {0, 0, 1, 1}},
        Case{"StatementsInOneString",
             {},
             {"SELECT 1; INSERT INTO t VALUES(1)"},
             false,
             {2, 1, 1, 0}},
        Case{"PreparedThenRun", {}, {"INSERT INTO t VALUES(1)"}, true, {1, 1, 2, 0}},
        Case{"BegunBeforeCounting",
             {"BEGIN"},
             {"INSERT INTO t VALUES(1)", "COMMIT"},
             false,
             {2, 1, 2, 0}},
        Case{"FailureInOneString",
             {},
             {"INSERT INTO t VALUES(1); INSERT INTO nosuch VALUES(1)"},
             false,
             {1, 0, 1, 1}},
        Case{"RollbackOfATransactionBegunBefore",
             {"BEGIN", "INSERT INTO t VALUES(1)"},
             {"ROLLBACK"},
             false,
             {1, 0, 1, 0}},
        Case{"LeftOpen", {}, {"BEGIN", "INSERT INTO t VALUES(1)"}, false, {2, 0, 2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
