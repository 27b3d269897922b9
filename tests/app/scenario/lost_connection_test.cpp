// A form whose server connection is ended while it holds an invoice (the connection is
// terminated, as when the server restarts): the clerk's next action is answered with the
// message that the connection was lost, the change is not written, and another clerk sees the
// invoice as it was stored. The form can still be closed: the close says so once, and another
// clerk can take the invoice over.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <ostream>
#include <sstream>
#include <string>
#include <variant>

#include "app/logic/install_logic.h"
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

// Ends alice's connections to `database` as a server restart does, and waits until they are
// gone; false when there was none to end or one stayed.
bool endAlicesConnections(const testsupport::ServerDatabase& database) {
  PGconn* admin = PQconnectdb(database.location().text.c_str());
  const bool ended = queryOne(admin,
                              "SELECT bool_and(pg_terminate_backend(pid, 10000)) FROM "
                              "pg_stat_activity WHERE usename = 'alice' AND datname = "
                              "current_database()") == "t";
  PQfinish(admin);
  return ended;
}

// Plays `before` on `database`, with forms that `installLogic` gives their logic (none: the
// host's own behaviour), ends alice's connection, and plays `after` in the same run, the forms
// of `before` still open; the status of the part that failed, or of `after`, with what the
// run printed in `out`.
int playAcrossTheLoss(const testsupport::ServerDatabase& database,
                      const LogicInstaller& installLogic, const std::string& before,
                      const std::string& after, std::string& out) {
  testsupport::TempDir dir;
  auto first = parseScript(before, "before-the-loss.txt");
  auto second = parseScript(after, "after-the-loss.txt");
  EXPECT_TRUE(std::holds_alternative<Script>(first) && std::holds_alternative<Script>(second));
  if (!std::holds_alternative<Script>(first) || !std::holds_alternative<Script>(second)) return -1;
  RunOptions options;
  options.server = database.location().text;
  options.privateRoot = dir.sub("private");
  options.today = host::Date::fromYmd(2026, 12, 22);
  options.installLogic = installLogic;
  std::ostringstream printed;
  Runner runner(options, printed);
  int status = runner.play(std::get<Script>(first), Runner::AtEnd::kKeepForms);
  if (status == kRunOk) {
    EXPECT_TRUE(endAlicesConnections(database)) << "alice's connection was never ended";
    status = runner.play(std::get<Script>(second));
  }
  out = printed.str();
  return status;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(LostConnectionTest, TheNextActionSaysSoAndTheChangeIsNotWritten) {
  testsupport::ServerDatabase database;
  std::string out;
  const int status = playAcrossTheLoss(
      database, {},
      // The record lock is taken; then alice's connection is ended.
      "init\ndemo\nas alice\nkey F9\ntype X\nexpect mode edit\n",
      "key Tab\nkey F9\nexpect dialog Error \"connection to the database server was lost\"\n"
      "expect mode edit\n"
      "as bob\nexpect value Master.Name \"Acme Hardware\"\nkey F9\ntype Z\nkey Tab\nkey F9\n"
      "expect no-dialog\nexpect value Master.Name Z\n",
      out);
  EXPECT_EQ(status, kRunOk) << out;
}

// After the loss has been told once, the clerk's further keys, clicks and menu commands are
// refused on the status line, not with the same dialog each time.
TEST(LostConnectionTest, TheLossIsToldOnceAndLaterInputIsRefusedOnTheStatusLine) {
  testsupport::ServerDatabase database;
  std::string out;
  const int status = playAcrossTheLoss(
      database, app::logic::installInvoiceLogic, "init\ndemo\nas alice\nkey F9\ntype X\n",
      "key F4\nexpect dialog Error \"connection to the database server was lost\"\n"
      "type 9\nkey Tab\nkey Down\nclick Detail.Quantity\nmenu Next\nexpect no-dialog\n"
      "expect status \"connection to the database server was lost\"\n",
      out);
  EXPECT_EQ(status, kRunOk) << out;
  EXPECT_EQ(occurrences(out, "[alice] dialog"), 1u) << out;
}

// A close of the form after the loss, with and without the invoice logic.
struct CloseAfterLoss {
  const char* name;
  LogicInstaller installLogic;
  const char* shown;       // what alice's close shows, as `expect dialog` takes it
  const char* bobsChecks;  // script lines of bob's, once he has typed into the invoice
  const char* bobsCommit;  // bob's lines from leaving edit mode
  friend void PrintTo(const CloseAfterLoss& c, std::ostream* os) { *os << c.name; }
};

class LostConnectionCloseTest : public ::testing::TestWithParam<CloseAfterLoss> {};

TEST_P(LostConnectionCloseTest, TheFormClosesSayingSoOnceAndAnotherClerkHasTheInvoice) {
  testsupport::ServerDatabase database;
  std::string out;
  const int status = playAcrossTheLoss(
      database, GetParam().installLogic, "init\ndemo\nas alice\nkey F9\ntype X\nexpect no-dialog\n",
      "close\nexpect closed\nexpect dialog " + std::string(GetParam().shown) +
          "\n"
          // The invoice alice held is free for another clerk, as it was stored.
          "as bob\nexpect value Master.Name \"Acme Hardware\"\nkey F9\ntype Z\n" +
          GetParam().bobsChecks + "key Tab\n" + GetParam().bobsCommit +
          "expect mode browse\nexpect value Master.Name Z\n",
      out);
  EXPECT_EQ(status, kRunOk) << out;
  EXPECT_EQ(occurrences(out, "[alice] dialog"), 1u) << out;
  EXPECT_EQ(occurrences(out, "[alice] question"), 0u) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LostConnectionCloseTest,
    ::testing::Values(
        CloseAfterLoss{"HostAlone",
                       {},
                       "Error \"connection to the database server was lost\"",
                       "",
                       "key F9\nexpect no-dialog\n"},
        // The invoice's lock record, left by the lost connection, is bob's to take over; his
        // commit releases it.
        CloseAfterLoss{"InvoiceForm", app::logic::installInvoiceLogic,
                       "Warning \"The connection to the invoice store was lost: the changes to "
                       "this invoice cannot be saved. Another clerk can take the invoice over.\"",
                       "expect lock 1 bob\nexpect count :priv:MASTER.DB 1\n",
                       "answer Yes\nkey F9\nexpect dialog Confirmation\nexpect nolock 1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scenario
