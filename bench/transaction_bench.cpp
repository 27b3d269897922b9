// Rollback and delete of a whole invoice of 1,000 line items through the Rollback and Delete
// buttons, against the same deletes and inserts done with raw SQLite calls in one transaction,
// as the form's step is one. Before each timed step the invoice is touched (one character
// typed into Name, then Esc) so that it is locked and its prior state saved. Each iteration times the form's step and the raw step side by
// side; the touch and putting the raw invoice back are not timed. Prints the ratios at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_main.h"
#include "bench/clerk_form.h"
#include "bench/invoice_store.h"
#include "bench/paired_times.h"
#include "bench/raw_invoice.h"
#include "bench/scratch_dir.h"
#include "host/form/host_constants.h"

namespace {

using namespace host::form;

constexpr double kGoal = 2.0;
constexpr int kLines = 1000;
constexpr int kIterations = 3;

// A clerk's form in edit mode on a store of `invoices` invoices of kLines line items, and as
// many in raw tables beside it.
struct Invoices {
  explicit Invoices(std::int64_t invoices) : raw(dir.path() + "/raw", invoices, kLines) {
    bench::ensureInvoiceStore(dir.path() + "/shared", invoices, kLines);
    clerk = std::make_unique<bench::ClerkForm>(dir.path() + "/shared", dir.path() + "/private",
                                               "bench");
    raw.copyToCopies(bench::RawInvoice::Commits::kOnce);
  }
  bench::ScratchDir dir;
  bench::RawInvoice raw;
  std::unique_ptr<bench::ClerkForm> clerk;
};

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
  Invoices store(1);
  bench::ClerkForm& clerk = *store.clerk;
  bench::PairedTimes times(state);
  for (auto _ : state) {
    if (!touch(clerk, state)) return;
    times.form([&] { clerk.click("RollBackButton"); });
    if (clerk.count("Entitylk") != 0 || clerk.count("DETAIL.DB") != kLines) {
      state.SkipWithError(
          ("the rollback did not restore the invoice: " + clerk.lastMessage()).c_str());
      return;
    }
    times.raw([&] { store.raw.restoreFromCopies(); });
    if (store.raw.lineCount() != kLines) {
      state.SkipWithError("the raw rollback lost line items");
      return;
    }
  }
  times.report();
}

void BM_Delete(benchmark::State& state) {
  // One invoice for each iteration, and one more so that a next invoice is always shown; the
  // raw tables hold as many, so the indexes the deletes change are the same size.
  Invoices store(static_cast<std::int64_t>(state.max_iterations) + 1);
  bench::ClerkForm& clerk = *store.clerk;
  std::int64_t invoices = clerk.count("MASTER.DB");
  bench::PairedTimes times(state);
  for (auto _ : state) {
    if (!touch(clerk, state)) return;
    times.form([&] { clerk.click("DeleteButton"); });
    if (clerk.count("Entitylk") != 0 || clerk.count("MASTER.DB") != --invoices ||
        clerk.count("DETAIL.DB") != invoices * kLines) {
      state.SkipWithError(
          ("the delete did not remove the invoice: " + clerk.lastMessage()).c_str());
      return;
    }
    times.raw([&] { store.raw.deleteInvoice(); });
    if (store.raw.lineCount() != 0) {
      state.SkipWithError("the raw delete left line items");
      return;
    }
    store.raw.reinsertFromCopies();
  }
  times.report();
}

// Each step writes thousands of records durably: a few iterations are plenty.
void configure(benchmark::internal::Benchmark* b) { bench::configurePaired(b, kIterations); }
BENCHMARK(BM_Rollback)->Apply(configure);
BENCHMARK(BM_Delete)->Apply(configure);

void printRatios(const bench::RatioReporter& results) {
  std::printf("\nMedians of the repetitions, time of the step per iteration (%d line items):\n",
              kLines);
  bench::printPaired(results, "rollback / raw:", "BM_Rollback", kGoal);
  bench::printPaired(results, "delete / raw:", "BM_Delete", kGoal);
}

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv, printRatios); }
