// Rollback and delete of a whole invoice of 1,000 line items through the Rollback and Delete
// buttons, against the same deletes and inserts done with raw SQLite calls. Before each timed
// step the invoice is touched (one character typed into Name, then Esc) so that it is locked
// and its prior state saved; only the button's work is timed. Prints the ratios at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/bench_timer.h"
#include "bench/clerk_form.h"
#include "bench/invoice_store.h"
#include "bench/raw_invoice.h"
#include "bench/scratch_dir.h"
#include "host/form/host_constants.h"

namespace {

using namespace host::form;
using bench::timeStep;

constexpr double kGoal = 1.5;
constexpr int kLines = 1000;
constexpr int kIterations = 3;

// Locks the invoice shown and saves its prior state; false (with the reason) when it did not.
bool touch(bench::ClerkForm& clerk, benchmark::State& state) {
  clerk.type("x");
  clerk.key(VK_ESCAPE);
  if (clerk.count("Entitylk") == 1 && clerk.count(":priv:DETAIL.DB") == kLines) return true;
  state.SkipWithError(
      ("the touch did not lock and save the invoice: " + clerk.lastMessage()).c_str());
  return false;
}

void BM_Rollback(benchmark::State& state) {
  bench::ScratchDir dir;
  const std::string shared = dir.path() + "/shared";
  bench::ensureInvoiceStore(shared, 1, kLines);
  bench::ClerkForm clerk(shared, dir.path() + "/private", "bench");
  for (auto _ : state) {
    if (!touch(clerk, state)) break;
    timeStep(state, [&] { clerk.click("RollBackButton"); });
    if (clerk.count("Entitylk") != 0 || clerk.count("DETAIL.DB") != kLines) {
      state.SkipWithError(
          ("the rollback did not restore the invoice: " + clerk.lastMessage()).c_str());
      break;
    }
  }
}

void BM_RawRollback(benchmark::State& state) {
  bench::ScratchDir dir;
  bench::RawInvoice raw(dir.path() + "/raw", 1, kLines);
  raw.copyToCopies(bench::RawInvoice::Commits::kOnce);
  for (auto _ : state) {
    timeStep(state, [&] { raw.restoreFromCopies(); });
    if (raw.lineCount() != kLines) {
      state.SkipWithError("the raw rollback lost line items");
      break;
    }
  }
}

void BM_Delete(benchmark::State& state) {
  bench::ScratchDir dir;
  const std::string shared = dir.path() + "/shared";
  // One invoice for each iteration, and one more so that a next invoice is always shown.
  bench::ensureInvoiceStore(shared, static_cast<std::int64_t>(state.max_iterations) + 1, kLines);
  bench::ClerkForm clerk(shared, dir.path() + "/private", "bench");
  std::int64_t invoices = clerk.count("MASTER.DB");
  for (auto _ : state) {
    if (!touch(clerk, state)) break;
    timeStep(state, [&] { clerk.click("DeleteButton"); });
    if (clerk.count("Entitylk") != 0 || clerk.count("MASTER.DB") != --invoices ||
        clerk.count("DETAIL.DB") != invoices * kLines) {
      state.SkipWithError(
          ("the delete did not remove the invoice: " + clerk.lastMessage()).c_str());
      break;
    }
  }
}

void BM_RawDelete(benchmark::State& state) {
  bench::ScratchDir dir;
  bench::RawInvoice raw(dir.path() + "/raw", 1, kLines);
  raw.copyToCopies(bench::RawInvoice::Commits::kOnce);
  for (auto _ : state) {
    timeStep(state, [&] { raw.deleteInvoice(); });
    if (raw.lineCount() != 0) {
      state.SkipWithError("the raw delete left line items");
      break;
    }
    raw.reinsertFromCopies();
  }
}

// Each step writes thousands of records durably: a few iterations are plenty.
void configure(benchmark::internal::Benchmark* b) { bench::configureManual(b, kIterations); }
BENCHMARK(BM_Rollback)->Apply(configure);
BENCHMARK(BM_RawRollback)->Apply(configure);
BENCHMARK(BM_Delete)->Apply(configure);
BENCHMARK(BM_RawDelete)->Apply(configure);

}  // namespace

int main(int argc, char** argv) {
  return bench::runBenchmarks(argc, argv, [](const bench::RatioReporter& results) {
    std::printf("\nMedians of the repetitions, time of the step per iteration (%d line items):\n",
                kLines);
    bench::printGoalRatio("rollback / raw:", results.medianUs("BM_Rollback"),
                          results.medianUs("BM_RawRollback"), kGoal);
    bench::printGoalRatio("delete / raw:", results.medianUs("BM_Delete"),
                          results.medianUs("BM_RawDelete"), kGoal);
  });
}
