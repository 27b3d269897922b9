// Rollback and delete of a whole invoice of 1,000 line items through the Rollback and Delete
// buttons, against the least raw work that gives the same guarantee: one durable transaction
// of set-based statements (the history entry, the deletes and inserts), the lock record's
// removal with it, then the copy tables dropped. A second raw line does the rows one by one in
// that transaction. Before each timed step the invoice is touched (the form: one character
// typed into Name, then Esc; the raw side: its lock record and copies), untimed. The sides take
// turns at running first. Prints the ratios and the durable syncs of each step at the end.
//
// And the commit of an invoice with 10 changed line items through the Commit button, history
// included, against the same commit on a store made before the history table (where the form
// keeps none); the 10 changes are posted untimed before each commit.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_main.h"
#include "bench/benchmark_turns.h"
#include "bench/clerk_setup.h"
#include "bench/invoice_store.h"
#include "bench/paired_syncs.h"
#include "bench/paired_times.h"
#include "bench/raw_invoice.h"
#include "bench/scratch_dir.h"
#include "host/form/host_constants.h"
#include "host/sqlite/sync_count.h"
#include "host/table.h"

namespace {

using namespace host::form;
using bench::RawInvoice;

constexpr double kGoal = 2.0;
constexpr double kSyncGoal = 2;
constexpr int kLines = 1000;
constexpr int kIterations = 6;

// A clerk's form in edit mode on a store of `invoices` invoices of kLines line items, and as
// many in raw tables beside it.
struct Invoices {
  explicit Invoices(std::int64_t invoices) : raw(dir.path() + "/raw", invoices, kLines) {
    bench::ensureInvoiceStore(dir.path() + "/shared", invoices, kLines);
    clerk = std::make_unique<clerk::Clerk>(dir.path() + "/shared", dir.path() + "/private", "bench",
                                           bench::clerkSetup());
  }
  bench::ScratchDir dir;
  RawInvoice raw;
  std::unique_ptr<clerk::Clerk> clerk;
};

// A side that went wrong ends its benchmark with the reason (bench::runInTurns).
[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

// Locks the invoice shown and saves its prior state.
void touch(clerk::Clerk& clerk) {
  clerk.type("x");
  clerk.key(VK_ESCAPE);
  if (clerk.count("Entitylk") != 1 || clerk.count(":priv:DETAIL.DB") != kLines)
    fail("the touch did not lock and save the invoice: " + clerk.dialogs().lastMessage());
}

// The raw side of an iteration: `step` timed as the least raw work ("raw") and row by row
// ("raw_rows"), each after a raw touch; `after` checks what it left (naming the side) and puts
// the invoice back where the step does not.
template <typename Step, typename After>
void rawBothWays(bench::PairedTimes& times, RawInvoice& raw, Step&& step, After&& after) {
  for (auto [commits, side] : {std::pair{RawInvoice::Commits::kOnce, "raw"},
                               std::pair{RawInvoice::Commits::kEachRow, "raw_rows"}}) {
    raw.touch(RawInvoice::Commits::kOnce);
    times.raw([&] { step(commits); }, side);
    after(side);
  }
}

void BM_Rollback(benchmark::State& state) {
  Invoices store(1);
  clerk::Clerk& clerk = *store.clerk;
  bench::PairedTimes times(state);
  auto formSide = [&] {
    touch(clerk);
    times.form([&] { clerk.click("RollBackButton"); });
    if (clerk.count("Entitylk") != 0 || clerk.count("DETAIL.DB") != kLines)
      fail("the rollback did not restore the invoice: " + clerk.dialogs().lastMessage());
  };
  auto rawSide = [&] {
    rawBothWays(
        times, store.raw, [&](RawInvoice::Commits commits) { store.raw.rollback(commits); },
        [&](const char* side) {
          if (store.raw.lineCount() != kLines || store.raw.locked())
            fail(std::string("the raw rollback went wrong: ") + side);
        });
  };
  bench::runInTurns(state, {formSide, rawSide});
  times.report();
}

void BM_Delete(benchmark::State& state) {
  // One invoice for each iteration, and one more so that a next invoice is always shown; the
  // raw tables hold as many, so the indexes the deletes change are the same size.
  Invoices store(static_cast<std::int64_t>(state.max_iterations) + 1);
  clerk::Clerk& clerk = *store.clerk;
  std::int64_t invoices = clerk.count("MASTER.DB");
  bench::PairedTimes times(state);
  auto formSide = [&] {
    touch(clerk);
    times.form([&] { clerk.click("DeleteButton"); });
    if (clerk.count("Entitylk") != 0 || clerk.count("MASTER.DB") != --invoices ||
        clerk.count("DETAIL.DB") != invoices * kLines)
      fail("the delete did not remove the invoice: " + clerk.dialogs().lastMessage());
  };
  auto rawSide = [&] {
    rawBothWays(
        times, store.raw, [&](RawInvoice::Commits commits) { store.raw.deleteInvoice(commits); },
        [&](const char* side) {
          if (store.raw.lineCount() != 0 || store.raw.locked())
            fail(std::string("the raw delete went wrong: ") + side);
          store.raw.reinsertFromPristine();
        });
  };
  bench::runInTurns(state, {formSide, rawSide});
  times.report();
}

constexpr double kHistoryGoal = 1.2;
// The changes a commit records are on the disk before it; its entry needs no flush of its own.
constexpr double kCommitSyncGoal = 0;
constexpr int kChangedLines = 10;

// A clerk's form in edit mode on an invoice of kChangedLines line items, on a store with the
// history table or without it.
struct CommitStore {
  CommitStore(const std::string& dir, bool history) {
    bench::ensureInvoiceStore(dir, 1, kChangedLines);
    clerk = std::make_unique<clerk::Clerk>(dir, dir + "-private", history ? "keeps" : "without",
                                           bench::clerkSetup());
    if (!history) {
      host::Table table(clerk->session());
      if (!table.attach("History") || !table.deleteTable()) fail("cannot drop the history table");
    }
  }
  // Changes every line item's description (a character added, or taken away again), each
  // posted as the clerk moves on.
  void changeEveryLine() {
    for (int row = 0; row < kChangedLines; ++row) {  // the editor counts rows from 0
      clerk->click("Detail.Description", row);
      if (grown)
        clerk->key(VK_BACK);
      else
        clerk->type("x");
    }
    clerk->key(VK_F3);
    grown = !grown;
    if (clerk->count("Entitylk") != 1) fail("the changes did not lock the invoice");
  }
  std::unique_ptr<clerk::Clerk> clerk;
  bool grown = false;
};

void BM_CommitHistory(benchmark::State& state) {
  bench::ScratchDir dir;
  CommitStore keeps(dir.path() + "/keeps", true), without(dir.path() + "/without", false);
  bench::PairedTimes times(state);
  auto commit = [&](CommitStore& store, auto&& timed) {
    store.changeEveryLine();
    timed([&] { store.clerk->click("CommitButton"); });
    if (store.clerk->count("Entitylk") != 0)
      fail("the commit did not release the invoice: " + store.clerk->dialogs().lastMessage());
  };
  auto withHistory = [&] { commit(keeps, [&](auto&& step) { times.form(step); }); };
  auto withoutHistory = [&] { commit(without, [&](auto&& step) { times.raw(step); }); };
  bench::runInTurns(state, {withHistory, withoutHistory});
  if (keeps.clerk->count("History") < 2 * kChangedLines)
    state.SkipWithError("the commits kept no history");
  times.report();
}

// Each step writes thousands of records durably: a few iterations are plenty.
void configure(benchmark::internal::Benchmark* b) { bench::configurePaired(b, kIterations); }
BENCHMARK(BM_Rollback)->Apply(configure);
BENCHMARK(BM_Delete)->Apply(configure);
BENCHMARK(BM_CommitHistory)->Apply([](benchmark::internal::Benchmark* b) {
  bench::configurePaired(b, 40);
});

void printRatios(const bench::RatioReporter& results) {
  std::printf("\nMedians of the repetitions, time of the step per iteration (%d line items):\n",
              kLines);
  const std::string rows = "raw row by row in one transaction";
  bench::printPaired(results, "rollback / raw:", "BM_Rollback", kGoal, "raw_rows", rows);
  bench::printPaired(results, "delete / raw:", "BM_Delete", kGoal, "raw_rows", rows);
  std::printf(
      "\nThe commit of %d changed line items, history included, against the same commit "
      "on a store without the history table (\"raw\" here):\n",
      kChangedLines);
  bench::printPaired(results, "commit with history / without:", "BM_CommitHistory", kHistoryGoal);
  std::printf("\nDisk flushes of the commits per step:\n");
  bench::printSyncs(results, "rollback, flushes:", "BM_Rollback", kSyncGoal);
  bench::printSyncs(results, "delete, flushes:", "BM_Delete", kSyncGoal);
  bench::printSyncs(results, "commit with history, flushes:", "BM_CommitHistory", kCommitSyncGoal);
}

}  // namespace

int main(int argc, char** argv) {
  host::sqlite::installSyncCounter();
  return bench::runBenchmarks(argc, argv, printRatios);
}
