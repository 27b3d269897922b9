#pragma once
// The loop of a paired Google Benchmark whose sides take turns (bench/in_turns.h): each
// iteration runs every side once, beginning with the next one.

#include <benchmark/benchmark.h>

#include <exception>
#include <functional>
#include <vector>

#include "bench/in_turns.h"

namespace bench {

// Runs `sides` in turns in every iteration of `state`; a side that throws ends the benchmark
// with its message.
inline void runInTurns(benchmark::State& state, const std::vector<std::function<void()>>& sides) {
  std::size_t round = 0;
  for (auto _ : state) {
    try {
      inTurns(round++, sides);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
}

}  // namespace bench
