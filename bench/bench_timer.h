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

// Every timed benchmark of the invoice form: manual time, repeated, the median reported; as
// many iterations as fill a second, or with `iterations` exactly that many per repetition.
inline void configureManual(benchmark::internal::Benchmark* b, int iterations) {
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly(true);
  if (iterations > 0)
    b->Iterations(iterations);
  else
    b->MinTime(1.0);
}
inline void configureManual(benchmark::internal::Benchmark* b) { configureManual(b, 0); }

}  // namespace bench
