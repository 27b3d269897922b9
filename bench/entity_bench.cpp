// The first touch of an existing invoice (the entity lock and the prior state: one character
// typed into the master's Name in edit mode) with 10, 100 and 1,000 line items, against
// creating two tables and copying the same rows into them with raw SQLite calls; and a line
// item's post in an invoice of 1,000 line items (quantity, Tab, Tab, amount, Tab on the blank
// line, which draws the item number and numbers the line by scanning the invoice's lines)
// against its raw insert plus the counter's update. Each iteration times the form's step and
// the raw step side by side; putting things back (Esc and Commit, deleting the posted line,
// dropping the raw copies) is not timed. Prints the ratios at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/clerk_form.h"
#include "bench/invoice_store.h"
#include "bench/paired_times.h"
#include "bench/raw_invoice.h"
#include "bench/scratch_dir.h"
#include "host/form/host_constants.h"
#include "host/form/ui_object.h"

namespace {

using namespace host::form;
using bench::RawInvoice;

constexpr double kGoal = 1.5;
constexpr int kPostInvoiceLines = 1000;
const std::vector<int> kTouchLines = {10, 100, 1000};

// A clerk's form in edit mode on a store of one invoice of `lines` line items, and the same
// invoice in raw tables beside it.
struct OneInvoice {
  explicit OneInvoice(int lines) : raw(dir.path() + "/raw", 1, lines) {
    bench::ensureInvoiceStore(dir.path() + "/shared", 1, lines);
    clerk = std::make_unique<bench::ClerkForm>(dir.path() + "/shared", dir.path() + "/private",
                                               "bench");
  }
  bench::ScratchDir dir;
  RawInvoice raw;
  std::unique_ptr<bench::ClerkForm> clerk;
};

void BM_FirstTouch(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  OneInvoice store(lines);
  bench::ClerkForm& clerk = *store.clerk;
  bench::PairedTimes times(state);
  for (auto _ : state) {
    times.form([&] { clerk.type("x"); });
    if (clerk.count("Entitylk") != 1 || clerk.count(":priv:DETAIL.DB") != lines) {
      state.SkipWithError(
          ("the touch did not lock and save the invoice: " + clerk.lastMessage()).c_str());
      return;
    }
    clerk.key(VK_ESCAPE);
    clerk.click("CommitButton");
    if (clerk.count("Entitylk") != 0) {
      state.SkipWithError(("the commit kept the lock: " + clerk.lastMessage()).c_str());
      return;
    }
    times.raw([&] { store.raw.copyToCopies(RawInvoice::Commits::kEachRow); });
    store.raw.dropCopies();
    times.raw([&] { store.raw.copyToCopies(RawInvoice::Commits::kOnce); }, "raw_once");
    store.raw.dropCopies();
  }
  times.report();
}

void BM_LinePost(benchmark::State& state) {
  OneInvoice store(kPostInvoiceLines);
  bench::ClerkForm& clerk = *store.clerk;
  UIObject& detail = clerk.object("Detail");
  // Holding the invoice already, on the blank line after the last.
  clerk.type("x");
  clerk.key(VK_ESCAPE);
  clerk.key(VK_F4);
  clerk.form().editor()->menu(DataEnd);
  clerk.key(VK_DOWN);
  bench::PairedTimes times(state);
  for (auto _ : state) {
    times.form([&] {
      clerk.type("3");
      clerk.key(VK_TAB);
      clerk.key(VK_TAB);
      clerk.type("10");
      clerk.key(VK_TAB);
    });
    if (detail.nrecords() != kPostInvoiceLines + 1) {
      state.SkipWithError(("the line was not posted: " + clerk.lastMessage()).c_str());
      return;
    }
    clerk.key(VK_UP);
    clerk.key(VK_DELETE, true);
    clerk.key(VK_DOWN);
    if (detail.nrecords() != kPostInvoiceLines) {
      state.SkipWithError(("the posted line was not deleted: " + clerk.lastMessage()).c_str());
      return;
    }
    std::int64_t id = 0;
    times.raw([&] { id = store.raw.postLine(kPostInvoiceLines + 1); });
    store.raw.deleteLine(id);
  }
  times.report();
}

void configure(benchmark::internal::Benchmark* b) { bench::configurePaired(b); }
BENCHMARK(BM_FirstTouch)->Arg(10)->Arg(100)->Arg(1000)->Apply(configure);
BENCHMARK(BM_LinePost)->Apply(configure);

void printRatios(const bench::RatioReporter& results) {
  std::printf("\nMedians of the repetitions, time of the step per iteration:\n");
  for (int lines : kTouchLines) {
    bench::printPaired(results, "first touch, " + std::to_string(lines) + " lines / raw copy:",
                       "BM_FirstTouch/" + std::to_string(lines), kGoal, "raw_once",
                       "raw copy in one transaction");
  }
  bench::printPaired(results, "line post, 1000 lines / raw:", "BM_LinePost", kGoal);
}

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv, printRatios); }
