// What the server store costs against the same statements sent with plain client-library
// calls: a line item's post through a cursor, and a key draw from the counter as invoicectl
// draws one (open Sequence, lock, reread, write n + 1, release, close). The raw side sends the
// statements the store sends, prepared once, on a connection of its own to the same tables.
// The embedded store's key draw is measured for comparison, and 8 programs drawing keys at
// once from each store. Prints the ratios at the end.
//
// INVOICEFORM_BENCH_PG: a keyword=value connection string of a server where the benchmark may
// create (and drop) a database of its own; `make bench` starts a throwaway one.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/admin.h"
#include "bench/bench_main.h"
#include "bench/ratio_reporter.h"
#include "bench/scratch_dir.h"
#include "data/invoice_tables.h"
#include "host/session.h"
#include "host/tcursor.h"
#include "shell/counter.h"

namespace {

using host::Value;

constexpr double kGoal = 1.3;

void require(const host::Status& s, const std::string& what) {
  if (!s) throw std::runtime_error(what + ": " + s.message());
}

// The benchmark's database, with the shared tables installed; dropped at exit.
class BenchDatabase {
 public:
  BenchDatabase() {
    const char* base = std::getenv("INVOICEFORM_BENCH_PG");
    if (!base || !*base) throw std::runtime_error("INVOICEFORM_BENCH_PG is not set");
    base_ = base;
    name_ = "bench_" + std::to_string(getpid());
    admin("CREATE DATABASE \"" + name_ + "\"");
    conninfo_ = base_ + " dbname=" + name_;
    require(app::installTables(host::StoreLocation::server(conninfo_), 1), "install the tables");
  }
  ~BenchDatabase() { admin("DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE)"); }
  const std::string& conninfo() const { return conninfo_; }

 private:
  void admin(const std::string& sql) const {
    PGconn* c = PQconnectdb(base_.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string why = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error(why);
  }
  std::string base_, name_, conninfo_;
};

BenchDatabase* database = nullptr;
std::int64_t nextItem = 0;  // item keys, never used twice in a run

std::unique_ptr<host::Session> serverSession() {
  std::unique_ptr<host::Session> s;
  require(host::Session::open(host::StoreLocation::server(database->conninfo()), "", "bench", s),
          "open a session");
  return s;
}

// The field values of a new line item.
struct LineValues {
  LineValues() : item(data::formatKey(static_cast<double>(++nextItem))) {}
  std::string item;
  std::string sequence = "1";
  std::string invoice = data::formatKey(1);
  std::string quantity = "3";
  std::string description = "Box of nails";
  std::string amount = "42.5";
};

void BM_ServerCursorPost(benchmark::State& state) {
  auto session = serverSession();
  host::TCursor cursor(*session);
  if (!cursor.open(data::kDetailTable) || !cursor.edit()) {
    state.SkipWithError(session->errors().topMessage().c_str());
    return;
  }
  for (auto _ : state) {
    const LineValues line;
    const bool posted =
        cursor.insertRecord() && cursor.setFieldValue("itemNumber", Value::text(line.item)) &&
        cursor.setFieldValue("SequenceNumber", Value::integer(1)) &&
        cursor.setFieldValue("InvoiceNumber", Value::text(line.invoice)) &&
        cursor.setFieldValue("Quantity", Value::number(3)) &&
        cursor.setFieldValue("Description", Value::text(line.description)) &&
        cursor.setFieldValue("Amount", Value::number(42.5)) && cursor.unlockRecord();
    if (!posted) {
      state.SkipWithError(session->errors().topMessage().c_str());
      break;
    }
  }
}

// A connection that sends prepared statements and nothing else.
class RawConnection {
 public:
  RawConnection() : conn_(PQconnectdb(database->conninfo().c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
  }
  ~RawConnection() { PQfinish(conn_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void prepare(const char* name, const char* sql) {
    PGresult* r = PQprepare(conn_, name, sql, 0, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) throw std::runtime_error(PQerrorMessage(conn_));
  }
  // Runs a prepared statement; column `column` of its first row, or "".
  std::string run(const char* name, std::vector<const char*> params = {}, int column = 0) {
    PGresult* r = PQexecPrepared(conn_, name, static_cast<int>(params.size()), params.data(),
                                 nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(r);
    std::string first = st == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, column) : "";
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
      throw std::runtime_error(PQerrorMessage(conn_));
    return first;
  }
  void plain(const char* sql) {
    PGresult* r = PQexec(conn_, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) throw std::runtime_error(PQerrorMessage(conn_));
  }

 private:
  PGconn* conn_;
};

void BM_ServerRawPost(benchmark::State& state) {
  RawConnection raw;
  raw.prepare(
      "insert",
      "INSERT INTO \"DETAIL.DB\"(\"itemNumber\",\"SequenceNumber\",\"InvoiceNumber\","
      "\"Quantity\",\"Description\",\"Amount\") VALUES($1,$2,$3,$4,$5,$6) RETURNING \"_id\"");
  raw.prepare("lock", "SELECT pg_try_advisory_lock($1::bigint)");
  raw.prepare("unlock", "SELECT pg_advisory_unlock($1::bigint)");
  for (auto _ : state) {
    const LineValues line;
    raw.plain("BEGIN");
    const std::string id =
        raw.run("insert", {line.item.c_str(), line.sequence.c_str(), line.invoice.c_str(),
                           line.quantity.c_str(), line.description.c_str(), line.amount.c_str()});
    raw.run("lock", {id.c_str()});
    raw.plain("COMMIT");
    raw.run("unlock", {id.c_str()});
  }
}

void keyDraws(benchmark::State& state, host::Session& session) {
  for (auto _ : state) {
    std::string key;
    if (host::Status s = shell::drawKey(session, key); !s) {
      state.SkipWithError(s.message().c_str());
      break;
    }
  }
}

void BM_ServerKeyDraw(benchmark::State& state) {
  auto session = serverSession();
  keyDraws(state, *session);
}

void BM_ServerRawKeyDraw(benchmark::State& state) {
  {
    // The store numbers the table on its first use; the raw side reads that number.
    auto session = serverSession();
    std::string key;
    require(shell::drawKey(*session, key), "draw a key");
  }
  RawConnection raw;
  raw.prepare("definition",
              "SELECT name, definition, to_regclass(quote_ident(name)) IS NOT NULL FROM "
              "\"_tables\" WHERE upper(name) = upper($1)");
  raw.prepare("number", "SELECT number FROM \"_table_numbers\" WHERE name = $1");
  raw.prepare("use", "SELECT pg_try_advisory_lock_shared(1229324289, $1::integer)");
  raw.prepare("unuse", "SELECT pg_advisory_unlock_shared(1229324289, $1::integer)");
  raw.prepare("first",
              "SELECT \"_id\",\"SequenceNumber\" FROM \"Sequence\" ORDER BY \"_id\" ASC NULLS "
              "FIRST LIMIT $1");
  raw.prepare("lock", "SELECT pg_try_advisory_lock($1::bigint)");
  raw.prepare("fetch", "SELECT \"_id\",\"SequenceNumber\" FROM \"Sequence\" WHERE \"_id\" = $1");
  raw.prepare("update", "UPDATE \"Sequence\" SET \"SequenceNumber\"=$1 WHERE \"_id\"=$2");
  raw.prepare("unlock", "SELECT pg_advisory_unlock($1::bigint)");
  raw.run("definition", {"Sequence"});
  const std::string table = raw.run("number", {"SEQUENCE"});
  for (auto _ : state) {
    raw.run("definition", {"Sequence"});
    raw.run("use", {table.c_str()});
    const std::string id = raw.run("first", {"1"});
    raw.run("lock", {id.c_str()});
    const std::string n =
        std::to_string(static_cast<long long>(std::stod(raw.run("fetch", {id.c_str()}, 1)) + 1));
    raw.run("update", {n.c_str(), id.c_str()});
    raw.run("unlock", {id.c_str()});
    raw.run("unuse", {table.c_str()});
  }
}

void BM_EmbeddedKeyDraw(benchmark::State& state) {
  bench::ScratchDir dir;
  require(app::installTables(dir.path(), 1), "install the tables");
  std::unique_ptr<host::Session> session;
  require(host::Session::openEmbedded(dir.path(), "", "bench", session), "open a session");
  keyDraws(state, *session);
}

void configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMicrosecond)
      ->UseRealTime()
      ->MinTime(0.5)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}
BENCHMARK(BM_ServerCursorPost)->Apply(configure);
BENCHMARK(BM_ServerRawPost)->Apply(configure);
BENCHMARK(BM_ServerKeyDraw)->Apply(configure);
BENCHMARK(BM_ServerRawKeyDraw)->Apply(configure);
BENCHMARK(BM_EmbeddedKeyDraw)->Apply(configure);

// Wall time for `processes` programs drawing `each` keys at once from `where`'s counter, each
// retrying while another holds the counter; nullopt when a program failed.
std::optional<double> concurrentDrawsMs(const host::StoreLocation& where, int processes, int each) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      std::unique_ptr<host::Session> session;
      if (!host::Session::open(where, "", "bench", session)) _exit(1);
      for (int drawn = 0; drawn < each;) {
        std::string key;
        const host::Status s = shell::drawKey(*session, key);
        if (s) {
          ++drawn;
        } else if (s.code() == host::kRecordLocked) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        } else {
          _exit(1);
        }
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : children) {
    int status = 0;
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  if (!ok) return std::nullopt;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void printConcurrentDraws() {
  constexpr int kProcesses = 8, kEach = 100;
  bench::ScratchDir dir;
  require(app::installTables(dir.path(), 1), "install the tables");
  const auto server =
      concurrentDrawsMs(host::StoreLocation::server(database->conninfo()), kProcesses, kEach);
  const auto embedded =
      concurrentDrawsMs(host::StoreLocation::directory(dir.path()), kProcesses, kEach);
  std::printf("\n%d processes drawing %d keys each at once:\n", kProcesses, kEach);
  auto line = [](const char* store, const std::optional<double>& ms) {
    if (ms)
      std::printf("  %-9s %8.0f ms, %7.0f keys/s\n", store, *ms, kProcesses * kEach * 1000.0 / *ms);
    else
      std::printf("  %-9s a drawing program failed\n", store);
  };
  line("server", server);
  line("embedded", embedded);
}

void printRatio(const bench::RatioReporter& results, const char* what, const char* mine,
                const char* raw) {
  const auto a = results.medianUs(mine), b = results.medianUs(raw);
  if (!a || !b) return;
  const double ratio = *a / *b;
  std::printf("  %-32s %.2f   (%.1f us against %.1f us; goal at most %.1f: %s)\n", what, ratio, *a,
              *b, kGoal, results.goals().atMost(ratio, kGoal));
}

void printRatios(const bench::RatioReporter& reporter) {
  std::printf("\nMedians of the repetitions, real time per operation, server store:\n");
  printRatio(reporter, "cursor post / raw statements", "BM_ServerCursorPost", "BM_ServerRawPost");
  printRatio(reporter, "key draw / raw statements", "BM_ServerKeyDraw", "BM_ServerRawKeyDraw");
  if (auto server = reporter.medianUs("BM_ServerKeyDraw"),
      embedded = reporter.medianUs("BM_EmbeddedKeyDraw");
      server && embedded) {
    std::printf("  key draw, server / embedded:     %.2f   (%.1f us against %.1f us)\n",
                *server / *embedded, *server, *embedded);
  }
  printConcurrentDraws();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Made once the flags are read, so that --help needs no server.
    std::optional<BenchDatabase> db;
    const int status = bench::runBenchmarks(argc, argv, printRatios, [&] {
      db.emplace();
      database = &*db;
    });
    database = nullptr;
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "server_bench: %s\n", e.what());
    return 1;
  }
}
