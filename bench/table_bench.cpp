// What a record costs through the table services against plain SQLite: a post of a new line
// item through a cursor against the same insert by raw SQLite calls on a table of the same
// schema and settings, a record lock's round trip, and a scan of an invoice's 1,000 line items
// (as the numbering of a new line reads their line numbers; and reading every field) against
// one raw statement reading the same. Each iteration of a paired benchmark times the table
// services' step and the raw step, in turns. Prints the ratios at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_main.h"
#include "bench/benchmark_turns.h"
#include "bench/paired_times.h"
#include "bench/ratio_reporter.h"
#include "bench/scratch_dir.h"
#include "data/invoice_tables.h"
#include "host/session.h"
#include "host/sqlite/sqlite_table_store.h"
#include "host/table.h"
#include "host/tcursor.h"

namespace {

using host::Value;

constexpr const char* kPost = "BM_Post";
constexpr const char* kLockRoundTrip = "BM_LockRoundTrip";
constexpr int kScanLines = 1000;
constexpr double kPostGoal = 1.2;
constexpr double kLineNumberScanGoal = 1.5;

void require(const host::Status& s, const std::string& what) {
  if (!s) throw std::runtime_error(what + ": " + s.message());
}

// A shared directory with DETAIL.DB installed, and one session on it.
struct DetailStore {
  bench::ScratchDir dir;
  std::unique_ptr<host::Session> session;

  DetailStore() {
    std::unique_ptr<host::sqlite::SqliteTableStore> store;
    require(host::sqlite::SqliteTableStore::open(
                dir.path(), host::sqlite::SqliteTableStore::OpenMode::kCreate, store),
            "create the store");
    session = std::make_unique<host::Session>(std::move(store), nullptr, "bench");
    require(host::createTable(*session, data::kDetailTable, data::detailSchema()),
            "create DETAIL.DB");
  }

  host::sqlite::SqliteTableStore& store() {
    return static_cast<host::sqlite::SqliteTableStore&>(session->sharedStore());
  }
};

// The field values of line item `i`, as the store keeps them.
struct LineValues {
  explicit LineValues(std::int64_t i)
      : item(data::formatKey(static_cast<double>(i + 1))),
        sequence(i % 30000 + 1),
        invoice(data::formatKey(static_cast<double>(i / 5 + 1))) {}
  std::string item;
  std::int64_t sequence;
  std::string invoice;
  double quantity = 3;
  std::string description = "Box of nails";
  double amount = 42.5;
};

// The same table in a database file of its own beside the store's: the store's own CREATE
// statements, the same journal and sync settings, one prepared INSERT run in autocommit.
class RawDetailTable {
 public:
  explicit RawDetailTable(DetailStore& like) {
    const std::string path = like.dir.path() + "/raw.sqlite";
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot open " + path);
    }
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    sqlite3* storeDb = like.store().connection().db();
    sqlite3_stmt* ddl = nullptr;
    sqlite3_prepare_v2(
        storeDb,
        "SELECT sql FROM sqlite_master WHERE tbl_name = ? AND sql IS NOT NULL ORDER BY type DESC",
        -1, &ddl, nullptr);
    sqlite3_bind_text(ddl, 1, data::kDetailTable.data(),
                      static_cast<int>(data::kDetailTable.size()), SQLITE_STATIC);
    while (sqlite3_step(ddl) == SQLITE_ROW)
      exec(reinterpret_cast<const char*>(sqlite3_column_text(ddl, 0)));
    sqlite3_finalize(ddl);
    std::string sql = "INSERT INTO ";
    sql += host::sqlite::quoteIdentifier(data::kDetailTable);
    sql +=
        "(itemNumber,SequenceNumber,InvoiceNumber,Quantity,Description,Amount) "
        "VALUES(?,?,?,?,?,?)";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
  }
  ~RawDetailTable() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  RawDetailTable(const RawDetailTable&) = delete;
  RawDetailTable& operator=(const RawDetailTable&) = delete;

  bool insert(const LineValues& line) {
    sqlite3_bind_text(insert_, 1, line.item.data(), static_cast<int>(line.item.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert_, 2, line.sequence);
    sqlite3_bind_text(insert_, 3, line.invoice.data(), static_cast<int>(line.invoice.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_double(insert_, 4, line.quantity);
    sqlite3_bind_text(insert_, 5, line.description.data(),
                      static_cast<int>(line.description.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(insert_, 6, line.amount);
    const int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    return rc == SQLITE_DONE;
  }
  const char* error() const { return sqlite3_errmsg(db_); }

 private:
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string message = err ? err : "sqlite3_exec failed";
      sqlite3_free(err);
      throw std::runtime_error(message);
    }
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

void BM_Post(benchmark::State& state) {
  DetailStore fixture;
  RawDetailTable raw(fixture);
  host::TCursor cursor(*fixture.session);
  if (!cursor.open(data::kDetailTable) || !cursor.edit()) {
    state.SkipWithError(fixture.session->errors().topMessage().c_str());
    return;
  }
  std::int64_t posted = 0, inserted = 0;
  auto post = [&] {
    const LineValues line(posted++);
    const bool done =
        cursor.insertRecord() && cursor.setFieldValue("itemNumber", Value::text(line.item)) &&
        cursor.setFieldValue("SequenceNumber", Value::integer(line.sequence)) &&
        cursor.setFieldValue("InvoiceNumber", Value::text(line.invoice)) &&
        cursor.setFieldValue("Quantity", Value::number(line.quantity)) &&
        cursor.setFieldValue("Description", Value::text(line.description)) &&
        cursor.setFieldValue("Amount", Value::number(line.amount)) && cursor.unlockRecord();
    if (!done) throw std::runtime_error(fixture.session->errors().topMessage());
  };
  auto insert = [&] {
    if (!raw.insert(LineValues(inserted++))) throw std::runtime_error(raw.error());
  };
  bench::PairedTimes times(state);
  bench::runInTurns(state, {[&] { times.form(post); }, [&] { times.raw(insert); }});
  times.report();
}

// Taking a stored record's lock (which rereads it) and giving it back unchanged.
void BM_LockRoundTrip(benchmark::State& state) {
  DetailStore fixture;
  host::TCursor cursor(*fixture.session);
  const LineValues line(0);
  if (!cursor.open(data::kDetailTable) || !cursor.edit() || !cursor.insertRecord() ||
      !cursor.setFieldValue("itemNumber", Value::text(line.item)) || !cursor.unlockRecord()) {
    state.SkipWithError(fixture.session->errors().topMessage().c_str());
    return;
  }
  for (auto _ : state) {
    if (!cursor.lockRecord() || !cursor.unlockRecord()) {
      state.SkipWithError(fixture.session->errors().topMessage().c_str());
      break;
    }
  }
}

// DETAIL.DB holding one invoice of kScanLines line items among others, and a cursor on that
// invoice's lines in line number order, as a table frame's logic sees them.
struct ScannedInvoice {
  static constexpr const char* kInvoice = "000000000001";
  DetailStore fixture;
  host::TCursor cursor{*fixture.session};

  ScannedInvoice() {
    host::TCursor writer(*fixture.session);
    require(writer.open(data::kDetailTable) && writer.edit() ? host::Status::ok()
                                                             : host::Status::error(1, "open"),
            "open DETAIL.DB");
    for (int i = 0; i < 3 * kScanLines; ++i) {
      const bool posted =
          writer.insertRecord() &&
          writer.setFieldValue("itemNumber", Value::text(data::formatKey(i + 2.0))) &&
          writer.setFieldValue("SequenceNumber", Value::integer(i % kScanLines + 1)) &&
          writer.setFieldValue("InvoiceNumber",
                               Value::text(data::formatKey(1.0 + i / kScanLines))) &&
          writer.setFieldValue("Quantity", Value::number(3)) &&
          writer.setFieldValue("Description", Value::text("Box of nails")) &&
          writer.setFieldValue("Amount", Value::number(42.5)) && writer.unlockRecord();
      if (!posted) throw std::runtime_error(fixture.session->errors().topMessage());
    }
    host::ViewSpec view;
    const host::TableSchema schema = data::detailSchema();
    view.order = schema.findIndex(data::kInvoiceSequenceIndex)->fields;
    view.restriction = {{schema.fieldIndex("InvoiceNumber"), Value::text(kInvoice)}};
    if (!cursor.openView(data::kDetailTable, view, std::nullopt))
      throw std::runtime_error(fixture.session->errors().topMessage());
  }
};

// The same records as the cursor's scan reads, by one raw statement on a connection of its own;
// `columns` as selected.
class RawScan {
 public:
  RawScan(const std::string& dir, const std::string& columns) {
    const std::string path = dir + "/" + host::sqlite::SqliteTableStore::kFileName;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
    const std::string sql = "SELECT " + columns + " FROM " +
                            host::sqlite::quoteIdentifier(data::kDetailTable) +
                            " WHERE InvoiceNumber = ? ORDER BY SequenceNumber, id";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
  }
  ~RawScan() {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  RawScan(const RawScan&) = delete;
  RawScan& operator=(const RawScan&) = delete;

  // The number of records read.
  int read() {
    sqlite3_bind_text(stmt_, 1, ScannedInvoice::kInvoice, -1, SQLITE_STATIC);
    int seen = 0;
    while (sqlite3_step(stmt_) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt_); ++c)
        benchmark::DoNotOptimize(sqlite3_column_text(stmt_, c));
      ++seen;
    }
    sqlite3_reset(stmt_);
    return seen;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// `field` of every line item of the invoice through the cursor's scan, against the raw
// statement reading `columns`.
void scans(benchmark::State& state, const char* field, const std::string& columns) {
  ScannedInvoice invoice;
  RawScan raw(invoice.fixture.dir.path(), columns);
  auto scan = [&] {
    int seen = 0;
    const bool scanned = invoice.cursor.scan([&](host::TCursor& line) {
      benchmark::DoNotOptimize(line.fieldValue(field));
      ++seen;
      return true;
    });
    if (!scanned || seen != kScanLines)
      throw std::runtime_error("the scan did not visit every line item");
  };
  auto read = [&] {
    if (raw.read() != kScanLines)
      throw std::runtime_error("the raw read did not return every line item");
  };
  bench::PairedTimes times(state);
  bench::runInTurns(state, {[&] { times.form(scan); }, [&] { times.raw(read); }});
  times.report();
}

void BM_ScanLineNumbers(benchmark::State& state) {
  scans(state, "SequenceNumber", "id, SequenceNumber");
}
void BM_ScanRecords(benchmark::State& state) {
  scans(state, "Description",
        "id, itemNumber, SequenceNumber, InvoiceNumber, Quantity, Description, Amount");
}

void configure(benchmark::internal::Benchmark* b) { bench::configurePaired(b); }
BENCHMARK(BM_Post)->Apply(configure);
BENCHMARK(BM_ScanLineNumbers)->Apply(configure);
BENCHMARK(BM_ScanRecords)->Apply(configure);
BENCHMARK(BM_LockRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void printRatios(const bench::RatioReporter& results) {
  std::printf("\nMedians of the repetitions, time of the step per iteration:\n");
  bench::printPaired(results, "cursor post / raw insert:", kPost, kPostGoal);
  for (const auto& [what, name] :
       {std::pair{"scan of 1000 line items, line numbers", "BM_ScanLineNumbers"},
        std::pair{"scan of 1000 line items, whole records", "BM_ScanRecords"}}) {
    const auto ratio = results.counter(name, "ratio"), scan = results.counter(name, "form_ms"),
               raw = results.counter(name, "raw_ms");
    const bool judged = std::string(name) == "BM_ScanLineNumbers";
    if (!ratio || !scan || !raw) {
      std::printf("  %s: no figure, the benchmark failed or was not run", what);
      if (judged)
        std::printf(" (goal at most %.1f: %s)", kLineNumberScanGoal, results.goals().noFigure());
      std::printf("\n");
      continue;
    }
    std::printf("  %s / raw read: %.2f   (scan %.1f us, raw %.1f us", what, *ratio, *scan * 1000,
                *raw * 1000);
    // A line item's post scans the invoice's line numbers: that scan has a goal of its own.
    if (judged)
      std::printf("; goal at most %.1f: %s", kLineNumberScanGoal,
                  results.goals().atMost(*ratio, kLineNumberScanGoal));
    std::printf(")\n");
  }
  if (const auto lock = results.medianUs(kLockRoundTrip)) {
    std::printf("  lock round trip:           %.2f us", *lock);
    if (const auto raw = results.counter(kPost, "raw_ms"))
      std::printf("   (%.4f of a raw insert)", *lock / (*raw * 1000));
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runBenchmarks(argc, argv, printRatios, [] {
    const auto parent = bench::ScratchDir::parent();
    std::printf("Tables in a scratch directory under %s%s\n", parent.c_str(),
                bench::ScratchDir::inMemory(parent)
                    ? " (in memory: commits cost far less than on a disk)"
                    : "");
  });
}
