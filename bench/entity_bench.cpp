// The first touch of an existing invoice (the entity lock and the prior state: one character
// typed into the master's Name in edit mode) with 10, 100 and 1,000 line items, against the
// least raw work of the same guarantee: the lock record's insert (seen at once, not synced)
// and both copy tables made and filled in one transaction; and a line item's post in an
// invoice of 1,000 line items (quantity, Tab, Tab, amount, Tab on the blank line, which draws
// the item number and numbers the line by scanning the invoice's lines) against raw work that
// reads the invoice's line numbers through the index, then updates the counter and inserts
// the line in one durable transaction, its statements prepared beforehand. The sides take
// turns at running first; putting things back (Esc and Commit, deleting the posted line,
// dropping the raw copies) is not timed. Prints the ratios and the durable syncs per step.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/benchmark_turns.h"
#include "bench/clerk_setup.h"
#include "bench/invoice_store.h"
#include "bench/paired_syncs.h"
#include "bench/paired_times.h"
#include "bench/raw_invoice.h"
#include "bench/scratch_dir.h"
#include "host/form/host_constants.h"
#include "host/form/ui_object.h"
#include "host/sqlite/sync_count.h"

namespace {

using namespace host::form;
using bench::RawInvoice;

constexpr double kTouchGoal = 2.0, kPostGoal = 1.5;
// The touch writes nothing that must outlive the program but the lock record, which need not
// survive a power loss; a post's key draw may be a commit of its own, flushed or not.
constexpr double kTouchSyncGoal = 1, kPostSyncGoal = 2;
constexpr int kPostInvoiceLines = 1000;
const std::vector<int> kTouchLines = {10, 100, 1000};

// A clerk's form in edit mode on a store of one invoice of `lines` line items, and the same
// invoice in raw tables beside it.
struct OneInvoice {
  explicit OneInvoice(int lines) : raw(dir.path() + "/raw", 1, lines) {
    bench::ensureInvoiceStore(dir.path() + "/shared", 1, lines);
    clerk = std::make_unique<clerk::Clerk>(dir.path() + "/shared", dir.path() + "/private", "bench",
                                           bench::clerkSetup());
  }
  bench::ScratchDir dir;
  RawInvoice raw;
  std::unique_ptr<clerk::Clerk> clerk;
};

// A side that went wrong ends its benchmark with the reason (bench::runInTurns).
[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

void BM_FirstTouch(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  OneInvoice store(lines);
  clerk::Clerk& clerk = *store.clerk;
  bench::PairedTimes times(state);
  auto formSide = [&] {
    times.form([&] { clerk.type("x"); });
    if (clerk.count("Entitylk") != 1 || clerk.count(":priv:DETAIL.DB") != lines)
      fail("the touch did not lock and save the invoice: " + clerk.dialogs().lastMessage());
    clerk.key(VK_ESCAPE);
    clerk.click("CommitButton");
    if (clerk.count("Entitylk") != 0)
      fail("the commit kept the lock: " + clerk.dialogs().lastMessage());
  };
  auto rawSide = [&] {
    for (auto [commits, side] : {std::pair{RawInvoice::Commits::kOnce, "raw"},
                                 std::pair{RawInvoice::Commits::kEachRow, "raw_rows"}}) {
      times.raw([&] { store.raw.touch(commits); }, side);
      if (!store.raw.locked()) fail(std::string("the raw touch went wrong: ") + side);
      store.raw.untouch();
    }
  };
  bench::runInTurns(state, {formSide, rawSide});
  times.report();
}

void BM_LinePost(benchmark::State& state) {
  OneInvoice store(kPostInvoiceLines);
  clerk::Clerk& clerk = *store.clerk;
  UIObject& detail = clerk.object("Detail");
  // Holding the invoice already, on the blank line after the last.
  clerk.type("x");
  clerk.key(VK_ESCAPE);
  clerk.key(VK_F4);
  clerk.form().editor()->menu(DataEnd);
  clerk.key(VK_DOWN);
  bench::PairedTimes times(state);
  auto formSide = [&] {
    times.form([&] {
      clerk.type("3");
      clerk.key(VK_TAB);
      clerk.key(VK_TAB);
      clerk.type("10");
      clerk.key(VK_TAB);
    });
    if (detail.nrecords() != kPostInvoiceLines + 1)
      fail("the line was not posted: " + clerk.dialogs().lastMessage());
    clerk.key(VK_UP);
    clerk.key(VK_DELETE, true);
    clerk.key(VK_DOWN);
    if (detail.nrecords() != kPostInvoiceLines)
      fail("the posted line was not deleted: " + clerk.dialogs().lastMessage());
  };
  auto rawSide = [&] {
    std::int64_t id = 0;
    times.raw([&] { id = store.raw.postLine(); });
    if (store.raw.lineCount() != kPostInvoiceLines + 1) fail("the raw post went wrong");
    store.raw.deleteLine(id);
  };
  bench::runInTurns(state, {formSide, rawSide});
  times.report();
}

void configure(benchmark::internal::Benchmark* b) { bench::configurePaired(b); }
BENCHMARK(BM_FirstTouch)->Arg(10)->Arg(100)->Arg(1000)->Apply(configure);
BENCHMARK(BM_LinePost)->Apply(configure);

void printRatios(const bench::RatioReporter& results) {
  std::printf("\nMedians of the repetitions, time of the step per iteration:\n");
  for (int lines : kTouchLines) {
    bench::printPaired(results, "first touch, " + std::to_string(lines) + " lines / raw:",
                       "BM_FirstTouch/" + std::to_string(lines), kTouchGoal, "raw_rows",
                       "raw with a commit per row");
  }
  bench::printPaired(results, "line post, 1000 lines / raw:", "BM_LinePost", kPostGoal);
  std::printf("\nDisk flushes of the commits per step:\n");
  for (int lines : kTouchLines)
    bench::printSyncs(results, "first touch, " + std::to_string(lines) + " lines, flushes:",
                      "BM_FirstTouch/" + std::to_string(lines), kTouchSyncGoal);
  bench::printSyncs(results, "line post, flushes:", "BM_LinePost", kPostSyncGoal);
}

}  // namespace

int main(int argc, char** argv) {
  host::sqlite::installSyncCounter();
  return bench::runBenchmarks(argc, argv, printRatios);
}
