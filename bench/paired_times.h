#pragma once
// Times the form's step and the raw step of the same work side by side in every iteration, so
// that a slow spell of the disk (whose commits dominate these steps) falls on both sides of a
// ratio alike; the untimed work of an iteration (putting back what a step changed) is left
// out. The form's step is the benchmark's manual time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

#include "host/sqlite/sync_count.h"

namespace bench {

class PairedTimes {
 public:
  explicit PairedTimes(benchmark::State& state) : state_(state) {}

  // Times `step` as the form's side of this iteration.
  template <typename Step>
  void form(Step&& step) {
    const double s = timed("form", step);
    state_.SetIterationTime(s);
  }
  // Times `step` as the side `side` ("raw", or another raw variant) of this iteration.
  template <typename Step>
  void raw(Step&& step, const std::string& side = "raw") {
    timed(side, step);
  }

  // Sets the counters "<side>_ms" (milliseconds per iteration, each side), "<side>_syncs"
  // (the flushes of its commits per iteration, when the sync counter is installed),
  // "<side>_checkpoint_syncs" (those of the checkpoints that fell in its steps) and "ratio"
  // (form against raw). Call once, after the loop.
  void report() {
    const double n = static_cast<double>(state_.iterations());
    if (n == 0) return;
    for (const auto& [side, total] : totals_) state_.counters[side + "_ms"] = total / n * 1000;
    if (host::sqlite::syncCounterInstalled())
      for (const auto& [side, total] : syncs_) {
        state_.counters[side + "_syncs"] = total / n;
        state_.counters[side + "_checkpoint_syncs"] = checkpointSyncs_[side] / n;
      }
    if (totals_["raw"] > 0) state_.counters["ratio"] = totals_["form"] / totals_["raw"];
  }

 private:
  // Runs `step` for `side`: adds its seconds and its durable syncs to the side's totals.
  template <typename Step>
  double timed(const std::string& side, Step&& step) {
    const std::int64_t syncsBefore = host::sqlite::syncCount(),
                       checkpointsBefore = host::sqlite::checkpointSyncCount();
    const auto start = std::chrono::steady_clock::now();
    step();
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    totals_[side] += s;
    const std::int64_t checkpoint = host::sqlite::checkpointSyncCount() - checkpointsBefore;
    syncs_[side] += static_cast<double>(host::sqlite::syncCount() - syncsBefore - checkpoint);
    checkpointSyncs_[side] += static_cast<double>(checkpoint);
    return s;
  }

  benchmark::State& state_;
  std::map<std::string, double> totals_, syncs_, checkpointSyncs_;
};

// Every paired benchmark: manual time, five repetitions, the medians reported; as many
// iterations as fill a second of the form's time, or with `iterations` exactly that many.
inline void configurePaired(benchmark::internal::Benchmark* b, int iterations) {
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
  if (iterations > 0)
    b->Iterations(iterations);
  else
    b->MinTime(1.0);
}
inline void configurePaired(benchmark::internal::Benchmark* b) { configurePaired(b, 0); }

}  // namespace bench
