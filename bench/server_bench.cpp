// What the server store costs against the least raw work that gives the same guarantee, sent
// with plain client-library calls on a connection of its own to the same tables: a line item's
// post through a cursor against one INSERT in autocommit (which the server commits, durably,
// as it ends), and a key draw from the counter as a clerk's form draws one (its logic's
// getSurrogateKey on the form's cursor on Sequence: lock, reread, write n + 1, release)
// against one UPDATE ... RETURNING in autocommit (whose row lock keeps two draws from reading
// the same value), committed as the store commits a draw, without waiting for the log's
// flush. Each iteration times both sides, and
// for the key draw the embedded store's draw too, in turns. Beside each ratio: the statements,
// commits and round trips of one step of each side. Then the same counts for the steps of a
// clerk's invoice form on the server store, and 8 programs drawing keys at once from each
// store.
//
// INVOICEFORM_BENCH_PG: a keyword=value connection string of a server where the benchmark may
// create (and drop) databases of its own; `make bench` starts a throwaway one whose commits
// reach the disk, as the embedded store's do.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/admin.h"
#include "bench/bench_main.h"
#include "bench/benchmark_turns.h"
#include "bench/clerk_setup.h"
#include "bench/in_turns.h"
#include "bench/paired_times.h"
#include "bench/ratio_reporter.h"
#include "bench/scratch_dir.h"
#include "bench/server_db.h"
#include "bench/server_form_steps.h"
#include "bench/server_raw_invoice.h"
#include "bench/server_traffic.h"
#include "data/invoice_tables.h"
#include "host/form/host_constants.h"
#include "host/session.h"
#include "host/tcursor.h"
#include "shell/counter.h"
#include "shell/form_handler.h"
#include "shell/surrogate_key.h"

namespace {

using host::Value;

constexpr double kGoal = 1.3;
constexpr const char* kPost = "BM_ServerPost";
constexpr const char* kKeyDraw = "BM_ServerKeyDraw";
constexpr const char* kFirstTouch = "BM_ServerFirstTouch";
constexpr const char* kRollback = "BM_ServerRollback";
// The embedded store's goals for the same steps.
constexpr double kStepGoal = 2.0;
const std::vector<int> kFormStepLines = {10, 1000};

void require(const host::Status& s, const std::string& what) {
  if (!s) throw std::runtime_error(what + ": " + s.message());
}

template <typename T>
T require(host::StatusOr<T> result, const std::string& what) {
  require(result.status(), what);
  return std::move(result).value();
}

bench::BenchDatabase* database = nullptr;
std::int64_t nextItem = 0;  // item keys, never used twice in a run
bool stepsFailed = false;   // a step of the clerk's form could not be counted

std::unique_ptr<host::Session> serverSession() {
  return require(
      host::Session::open(host::StoreLocation::server(database->conninfo()), "", "bench"),
      "open a session");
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

// Counters "<side>_statements", "<side>_commits" and "<side>_round_trips" for one step.
void noteTraffic(benchmark::State& state, const std::string& side,
                 const bench::ServerTraffic& traffic) {
  if (traffic.failures > 0) throw std::runtime_error("a statement of the " + side + " side failed");
  state.counters[side + "_statements"] = traffic.statements;
  state.counters[side + "_commits"] = traffic.commits;
  state.counters[side + "_round_trips"] = traffic.roundTrips;
}

void BM_ServerPost(benchmark::State& state) {
  try {
    auto session = serverSession();
    host::TCursor cursor(*session);
    if (!cursor.open(data::kDetailTable) || !cursor.edit())
      throw std::runtime_error(session->errors().topMessage());
    bench::RawConnection raw(database->conninfo());
    raw.prepare("insert",
                "INSERT INTO \"DETAIL.DB\"(\"itemNumber\",\"SequenceNumber\",\"InvoiceNumber\","
                "\"Quantity\",\"Description\",\"Amount\") VALUES($1,$2,$3,$4,$5,$6)");
    auto formPost = [&] {
      const LineValues line;
      const bool posted =
          cursor.insertRecord() && cursor.setFieldValue("itemNumber", Value::text(line.item)) &&
          cursor.setFieldValue("SequenceNumber", Value::integer(1)) &&
          cursor.setFieldValue("InvoiceNumber", Value::text(line.invoice)) &&
          cursor.setFieldValue("Quantity", Value::number(3)) &&
          cursor.setFieldValue("Description", Value::text(line.description)) &&
          cursor.setFieldValue("Amount", Value::number(42.5)) && cursor.unlockRecord();
      if (!posted) throw std::runtime_error(session->errors().topMessage());
    };
    auto rawPost = [&] {
      const LineValues line;
      raw.run("insert", {line.item.c_str(), line.sequence.c_str(), line.invoice.c_str(),
                         line.quantity.c_str(), line.description.c_str(), line.amount.c_str()});
    };
    formPost();
    rawPost();
    noteTraffic(state, "form", bench::countTraffic(bench::storeConnection(*session), formPost));
    noteTraffic(state, "raw", bench::countTraffic(raw.raw(), rawPost));
    bench::PairedTimes times(state);
    bench::runInTurns(state, {[&] { times.form(formPost); }, [&] { times.raw(rawPost); }});
    times.report();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// A clerk's form in edit mode on `where`, drawing keys as its logic does (getSurrogateKey on
// the form's own cursor on the counter: the record lock, the read, the write, the unlock).
class DrawingClerk {
 public:
  explicit DrawingClerk(const host::StoreLocation& where)
      : clerk_(where, privateRoot_.path(), "bench", bench::clerkSetup()),
        invoice_(static_cast<shell::FormHandler*>(clerk_.form().root().handler())->invoice()) {}

  std::string draw() {
    std::string key;
    if (!clerk_.form().tryCall([&] { key = shell::getSurrogateKey(invoice_); }, [] {}))
      throw std::runtime_error("a key draw failed: " + clerk_.dialogs().lastMessage());
    return key;
  }
  host::Session& session() { return clerk_.session(); }

 private:
  bench::ScratchDir privateRoot_;
  clerk::Clerk clerk_;
  shell::InvoiceForm& invoice_;
};

void BM_ServerKeyDraw(benchmark::State& state) {
  try {
    DrawingClerk form(host::StoreLocation::server(database->conninfo()));
    bench::ScratchDir dir;
    require(app::installTables(dir.path(), 1), "install the tables");
    DrawingClerk embedded(host::StoreLocation::directory(dir.path()));
    bench::RawConnection raw(database->conninfo());
    // The store's draw uses the first record; Sequence holds only that one.
    const std::string id = raw.plain("SELECT \"_id\" FROM \"Sequence\" ORDER BY \"_id\" LIMIT 1");
    // A draw need not outlive a crash of the server (the flushed post that uses its key
    // carries it to the disk): its commit does not wait for the log's flush, as the store's
    // does not.
    raw.prepare("draw",
                "UPDATE \"Sequence\" SET \"SequenceNumber\" = \"SequenceNumber\" + 1 FROM "
                "(SELECT set_config('synchronous_commit', 'off', true)) AS unflushed WHERE "
                "\"_id\" = $1 RETURNING \"SequenceNumber\" - 1");
    // Both sides draw from the server's one counter: each key must be the one after the last.
    double last = -1;
    auto drawn = [&](double key) {
      if (last >= 0 && key != last + 1)
        throw std::runtime_error("drew " + std::to_string(key) + " after " + std::to_string(last));
      last = key;
    };
    std::string formKey, rawKey;
    auto formDraw = [&] { formKey = form.draw(); };
    auto rawDraw = [&] { rawKey = raw.run("draw", {id.c_str()}); };
    auto embeddedDraw = [&] { (void)embedded.draw(); };
    formDraw();
    drawn(std::stod(formKey));
    rawDraw();
    drawn(std::stod(rawKey));
    noteTraffic(state, "form",
                bench::countTraffic(bench::storeConnection(form.session()), formDraw));
    drawn(std::stod(formKey));
    noteTraffic(state, "raw", bench::countTraffic(raw.raw(), rawDraw));
    drawn(std::stod(rawKey));
    bench::PairedTimes times(state);
    bench::runInTurns(state, {[&] {
                                times.form(formDraw);
                                drawn(std::stod(formKey));
                              },
                              [&] {
                                times.raw(rawDraw);
                                drawn(std::stod(rawKey));
                              },
                              [&] { times.raw(embeddedDraw, "embedded"); }});
    times.report();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// A clerk's form in edit mode on invoice 1 of `lines` line items, and invoice 2 beside it for
// the raw side, in a database of their own.
struct ServerInvoices {
  explicit ServerInvoices(int lines)
      : db("steps" + std::to_string(lines)),
        filled((bench::fillServerInvoice(db.conninfo(), 1, lines, 1),
                bench::fillServerInvoice(db.conninfo(), 2, lines, 100000), true)),
        raw(db.conninfo(), data::formatKey(2), dir.path()),
        clerk(host::StoreLocation::server(db.conninfo()), dir.path() + "/private", "bench",
              bench::clerkSetup()),
        lines(lines) {}
  bench::BenchDatabase db;
  bool filled;
  bench::ScratchDir dir;
  bench::ServerRawInvoice raw;
  clerk::Clerk clerk;
  int lines;

  void formTouch() { clerk.type("x"); }
  void formTouched() {
    if (clerk.count("Entitylk") != 1 || clerk.count(":priv:DETAIL.DB") != lines)
      throw std::runtime_error("the touch did not lock and save the invoice: " +
                               clerk.dialogs().lastMessage());
  }
  void formRollback() { clerk.click("RollBackButton"); }
  void formRolledBack() {
    if (clerk.count("Entitylk") != 0 || clerk.count("DETAIL.DB") != 2 * lines)
      throw std::runtime_error("the rollback did not restore the invoice: " +
                               clerk.dialogs().lastMessage());
  }
  void rawChecked(const char* step, bool locked) {
    if (raw.count("Entitylk") != (locked ? "1" : "0") ||
        raw.count("DETAIL.DB") != std::to_string(lines))
      throw std::runtime_error(std::string("the raw ") + step + " went wrong");
  }
};

// The first touch of an invoice (one character typed into its master's Name), put back by Esc
// and a rollback, untimed.
void BM_ServerFirstTouch(benchmark::State& state) {
  try {
    ServerInvoices store(static_cast<int>(state.range(0)));
    auto formTouch = [&] { store.formTouch(); };
    auto formBack = [&] {
      store.formTouched();
      store.clerk.key(host::form::VK_ESCAPE);
      store.formRollback();
      store.formRolledBack();
    };
    auto rawTouch = [&] { store.raw.touch(); };
    auto rawBack = [&] {
      store.rawChecked("touch", true);
      store.raw.untouch();
    };
    formTouch();
    formBack();
    PGconn* conn = bench::storeConnection(store.clerk.session());
    noteTraffic(state, "form", bench::countTraffic(conn, formTouch));
    formBack();
    noteTraffic(state, "raw", bench::countTraffic(store.raw.connection(), rawTouch));
    rawBack();
    bench::PairedTimes times(state);
    bench::runInTurns(state, {[&] {
                                times.form(formTouch);
                                formBack();
                              },
                              [&] {
                                times.raw(rawTouch);
                                rawBack();
                              }});
    times.report();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// The rollback of a touched invoice (Esc, then Rollback answered Yes), against the same writes
// in one raw transaction; the touch before it is untimed.
void BM_ServerRollback(benchmark::State& state) {
  try {
    ServerInvoices store(static_cast<int>(state.range(0)));
    auto formBefore = [&] {
      store.formTouch();
      store.formTouched();
      store.clerk.key(host::form::VK_ESCAPE);
    };
    auto formRollback = [&] { store.formRollback(); };
    auto rawRollback = [&] { store.raw.rollback(); };
    formBefore();
    formRollback();
    store.formRolledBack();
    formBefore();
    PGconn* conn = bench::storeConnection(store.clerk.session());
    noteTraffic(state, "form", bench::countTraffic(conn, formRollback));
    store.formRolledBack();
    store.raw.touch();
    noteTraffic(state, "raw", bench::countTraffic(store.raw.connection(), rawRollback));
    store.rawChecked("rollback", false);
    bench::PairedTimes times(state);
    bench::runInTurns(state, {[&] {
                                formBefore();
                                times.form(formRollback);
                                store.formRolledBack();
                              },
                              [&] {
                                store.raw.touch();
                                times.raw(rawRollback);
                                store.rawChecked("rollback", false);
                              }});
    times.report();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void configure(benchmark::internal::Benchmark* b) { bench::configurePaired(b); }
BENCHMARK(BM_ServerPost)->Apply(configure);
BENCHMARK(BM_ServerKeyDraw)->Apply(configure);
BENCHMARK(BM_ServerFirstTouch)->Arg(10)->Arg(1000)->Apply(configure);
BENCHMARK(BM_ServerRollback)->Arg(10)->Arg(1000)->Apply(configure);

// Wall time for `processes` programs drawing `each` keys at once from `where`'s counter, each
// retrying while another holds the counter; nullopt when a program failed.
std::optional<double> concurrentDrawsMs(const host::StoreLocation& where, int processes, int each) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      host::StatusOr<std::unique_ptr<host::Session>> opened =
          host::Session::open(where, "", "bench");
      if (!opened) _exit(1);
      const std::unique_ptr<host::Session> session = std::move(opened).value();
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

std::optional<double> median(std::vector<std::optional<double>> runs) {
  if (std::any_of(runs.begin(), runs.end(), [](const auto& r) { return !r; })) return std::nullopt;
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

void printConcurrentDraws() {
  constexpr int kProcesses = 8, kEach = 100;
  bench::ScratchDir dir;
  require(app::installTables(dir.path(), 1), "install the tables");
  const host::StoreLocation server = host::StoreLocation::server(database->conninfo()),
                            embedded = host::StoreLocation::directory(dir.path());
  std::vector<std::optional<double>> serverRuns, embeddedRuns;
  for (int round = 0; round < bench::kPairedRounds; ++round) {
    bench::inTurns(
        static_cast<std::size_t>(round),
        {[&] { serverRuns.push_back(concurrentDrawsMs(server, kProcesses, kEach)); },
         [&] { embeddedRuns.push_back(concurrentDrawsMs(embedded, kProcesses, kEach)); }});
  }
  std::printf(
      "\n%d processes drawing %d keys each at once (median of %d runs of each, taking turns):\n",
      kProcesses, kEach, bench::kPairedRounds);
  auto line = [](const char* store, const std::optional<double>& ms) {
    if (ms)
      std::printf("  %-9s %8.0f ms, %7.0f keys/s\n", store, *ms, kProcesses * kEach * 1000.0 / *ms);
    else
      std::printf("  %-9s a drawing program failed\n", store);
  };
  line("server", median(serverRuns));
  line("embedded", median(embeddedRuns));
}

// "form: 5 statements, ...; raw: 1 statement, ..." from the counters of `name`.
std::string trafficNote(const bench::RatioReporter& results, const std::string& name) {
  std::string note;
  for (const char* side : {"form", "raw"}) {
    const auto statements = results.counter(name, std::string(side) + "_statements"),
               commits = results.counter(name, std::string(side) + "_commits"),
               trips = results.counter(name, std::string(side) + "_round_trips");
    if (!statements || !commits || !trips) continue;
    bench::ServerTraffic t;
    t.statements = static_cast<int>(*statements);
    t.commits = static_cast<int>(*commits);
    t.roundTrips = static_cast<int>(*trips);
    note += std::string(note.empty() ? "" : "; ") + side + " " + t.describe();
  }
  return note;
}

void printFormSteps() {
  std::printf(
      "\nWhat one step of a clerk's invoice form (the logic installed, in edit mode) sends the "
      "server store,\ncounted once after the same step once (a commit: a transaction the server "
      "committed, each statement\noutside a transaction one of its own, read-only or not):\n");
  for (int lines : kFormStepLines) {
    try {
      for (const bench::StepTraffic& step : bench::countFormSteps(lines))
        std::printf("  %-52s %s\n", (step.step + ":").c_str(), step.traffic.describe().c_str());
    } catch (const std::exception& e) {
      std::printf("  on an invoice of %d lines, a step failed: %s\n", lines, e.what());
      stepsFailed = true;
    }
  }
}

// An idle window looks at the store once a second: its server CPU per look is its server CPU
// per second.
void printIdleCost() {
  constexpr int kInvoices = 20000, kLooks = 200;
  try {
    const bench::IdleCost cost = bench::measureIdleLooks(kInvoices, kLooks);
    std::printf(
        "\nAn idle form on the last of %d invoices, looking once a second (the form brought up "
        "to date,\nthe status line's count and position): %s per look; server CPU %.1f us per "
        "look (over %d looks),\nthat is %.3f ms of server CPU per second per idle form (goal: "
        "under 1 ms)\n",
        kInvoices, cost.traffic.describe().c_str(), cost.serverMicrosPerLook, kLooks,
        cost.serverMicrosPerLook / 1000.0);
  } catch (const std::exception& e) {
    std::printf("\nThe idle form's cost could not be measured: %s\n", e.what());
    stepsFailed = true;
  }
}

void printRatios(const bench::RatioReporter& results) {
  std::printf("\nMedians of the repetitions, time of the step per iteration, server store:\n");
  bench::printPaired(results, "server cursor post / raw INSERT:", kPost, kGoal, {}, {},
                     trafficNote(results, kPost));
  bench::printPaired(results, "server key draw / raw UPDATE:", kKeyDraw, kGoal, "embedded",
                     "embedded store's draw", trafficNote(results, kKeyDraw));
  for (int lines : kFormStepLines) {
    const std::string n = std::to_string(lines);
    bench::printPaired(
        results, "server first touch, " + n + " lines / raw:", std::string(kFirstTouch) + "/" + n,
        kStepGoal, {}, {}, trafficNote(results, std::string(kFirstTouch) + "/" + n));
    bench::printPaired(results,
                       "server rollback, " + n + " lines / raw:", std::string(kRollback) + "/" + n,
                       kStepGoal, {}, {}, trafficNote(results, std::string(kRollback) + "/" + n));
  }
  printConcurrentDraws();
  printFormSteps();
  printIdleCost();
}

// How the server keeps its commits: the figures mean little against the embedded store's
// flushed commits unless the server flushes its own.
void printServerDurability() {
  bench::RawConnection server(bench::BenchDatabase::server());
  std::printf("Server: fsync=%s, synchronous_commit=%s, full_page_writes=%s\n",
              server.plain("SHOW fsync").c_str(), server.plain("SHOW synchronous_commit").c_str(),
              server.plain("SHOW full_page_writes").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Made once the flags are read, so that --help needs no server.
    std::optional<bench::BenchDatabase> db;
    const int status = bench::runBenchmarks(argc, argv, printRatios, [&] {
      printServerDurability();
      db.emplace("timed");
      database = &*db;
    });
    database = nullptr;
    return stepsFailed ? 1 : status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "server_bench: %s\n", e.what());
    return 1;
  }
}
