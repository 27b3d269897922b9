// The first touch of an existing invoice (the entity lock and the prior state: one character
// typed into the master's Name in edit mode) with 10, 100 and 1,000 line items, against
// copying the same rows into two new tables with raw SQLite calls; and a line item's post in an
// invoice of 1,000 line items (quantity, Tab, Tab, amount, Tab on the blank line, which draws
// the item number and numbers the line by scanning the invoice's lines) against its raw insert
// plus the counter's update. Only the touch and the post are timed; each iteration then puts
// things back (Esc and Commit; deleting the posted line). Prints the ratios at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/bench_timer.h"
#include "bench/clerk_form.h"
#include "bench/invoice_store.h"
#include "bench/raw_invoice.h"
#include "bench/scratch_dir.h"
#include "host/form/host_constants.h"
#include "host/form/ui_object.h"

namespace {

using namespace host::form;
using bench::timeStep;

constexpr double kGoal = 1.5;
constexpr int kPostInvoiceLines = 1000;
const std::vector<int> kTouchLines = {10, 100, 1000};

// A clerk's form in edit mode on a store of one invoice of `lines` line items.
struct OneInvoice {
  bench::ScratchDir dir;
  std::string shared = dir.path() + "/shared";
  bench::ClerkForm& clerk(int lines) {
    bench::ensureInvoiceStore(shared, 1, lines);
    form_ = std::make_unique<bench::ClerkForm>(shared, dir.path() + "/private", "bench");
    return *form_;
  }
  std::unique_ptr<bench::ClerkForm> form_;
};

void BM_FirstTouch(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  OneInvoice store;
  bench::ClerkForm& clerk = store.clerk(lines);
  for (auto _ : state) {
    timeStep(state, [&] { clerk.type("x"); });
    if (clerk.count("Entitylk") != 1 || clerk.count(":priv:DETAIL.DB") != lines) {
      state.SkipWithError(
          ("the touch did not lock and save the invoice: " + clerk.lastMessage()).c_str());
      break;
    }
    clerk.key(VK_ESCAPE);
    clerk.click("CommitButton");
    if (clerk.count("Entitylk") != 0) {
      state.SkipWithError(("the commit kept the lock: " + clerk.lastMessage()).c_str());
      break;
    }
  }
}

template <bench::RawInvoice::Commits commits>
void rawCopy(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  bench::ScratchDir dir;
  bench::RawInvoice raw(dir.path() + "/raw", 1, lines);
  for (auto _ : state) {
    timeStep(state, [&] { raw.copyToCopies(commits); });
    raw.dropCopies();
  }
}
void BM_RawCopy(benchmark::State& state) { rawCopy<bench::RawInvoice::Commits::kEachRow>(state); }
void BM_RawCopyOneTransaction(benchmark::State& state) {
  rawCopy<bench::RawInvoice::Commits::kOnce>(state);
}

void BM_LinePost(benchmark::State& state) {
  OneInvoice store;
  bench::ClerkForm& clerk = store.clerk(kPostInvoiceLines);
  UIObject& detail = clerk.object("Detail");
  // Holding the invoice already, on the blank line after the last.
  clerk.type("x");
  clerk.key(VK_ESCAPE);
  clerk.key(VK_F4);
  clerk.form().editor()->menu(DataEnd);
  clerk.key(VK_DOWN);
  for (auto _ : state) {
    timeStep(state, [&] {
      clerk.type("3");
      clerk.key(VK_TAB);
      clerk.key(VK_TAB);
      clerk.type("10");
      clerk.key(VK_TAB);
    });
    if (detail.nrecords() != kPostInvoiceLines + 1) {
      state.SkipWithError(("the line was not posted: " + clerk.lastMessage()).c_str());
      break;
    }
    clerk.key(VK_UP);
    clerk.key(VK_DELETE, true);
    clerk.key(VK_DOWN);
    if (detail.nrecords() != kPostInvoiceLines) {
      state.SkipWithError(("the posted line was not deleted: " + clerk.lastMessage()).c_str());
      break;
    }
  }
}

void BM_RawLinePost(benchmark::State& state) {
  bench::ScratchDir dir;
  bench::RawInvoice raw(dir.path() + "/raw", 1, kPostInvoiceLines);
  for (auto _ : state) {
    std::int64_t id = 0;
    timeStep(state, [&] { id = raw.postLine(kPostInvoiceLines + 1); });
    raw.deleteLine(id);
  }
}

void configure(benchmark::internal::Benchmark* b) { bench::configureManual(b); }
BENCHMARK(BM_FirstTouch)->Arg(10)->Arg(100)->Arg(1000)->Apply(configure);
BENCHMARK(BM_RawCopy)->Arg(10)->Arg(100)->Arg(1000)->Apply(configure);
BENCHMARK(BM_RawCopyOneTransaction)->Arg(10)->Arg(100)->Arg(1000)->Apply(configure);
BENCHMARK(BM_LinePost)->Apply(configure);
BENCHMARK(BM_RawLinePost)->Apply(configure);

void printRatios(const bench::RatioReporter& results) {
  std::printf("\nMedians of the repetitions, time of the step per iteration:\n");
  for (int lines : kTouchLines) {
    const std::string arg = "/" + std::to_string(lines);
    const auto touch = results.medianUs("BM_FirstTouch" + arg);
    const auto once = results.medianUs("BM_RawCopyOneTransaction" + arg);
    std::string extra;
    if (touch && once) {
      char text[96];
      std::snprintf(text, sizeof text, "; raw copy in one transaction %.2f ms, ratio %.1f",
                    *once / 1000, *touch / *once);
      extra = text;
    }
    bench::printGoalRatio("first touch, " + std::to_string(lines) + " lines / raw copy:", touch,
                          results.medianUs("BM_RawCopy" + arg), kGoal, extra);
  }
  bench::printGoalRatio("line post, 1000 lines / raw:", results.medianUs("BM_LinePost"),
                        results.medianUs("BM_RawLinePost"), kGoal);
}

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv, printRatios); }
