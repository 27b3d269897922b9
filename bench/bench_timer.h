#pragma once
// Manual timing for benchmarks whose iterations also do untimed work (resetting what the timed
// step changed): only the step given to timeStep counts.

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

template <typename Step>
void timeStep(benchmark::State& state, Step&& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  state.SetIterationTime(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Every timed benchmark of the invoice form: manual time, repeated, the median reported.
inline void configureManual(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->MinTime(1.0)
      ->Repetitions(3)
      ->ReportAggregatesOnly(true);
}

}  // namespace bench
