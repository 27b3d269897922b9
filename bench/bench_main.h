#pragma once
// The main of a Google Benchmark program that prints ratios at the end: repetitions
// interleaved (unless the command line says otherwise), so that a slow spell of the disk does
// not fall on one side of a ratio only; the usual flags, --benchmark_out=FILE and
// --benchmark_out_format=json included.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"

namespace bench {

inline int runBenchmarks(int argc, char** argv,
                         const std::function<void(const RatioReporter&)>& printRatios) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printRatios(reporter);
  return 0;
}

// One line: the ratio of two medians (microseconds) against its goal, or that a figure is
// missing; `extra` is appended inside the parentheses.
inline void printGoalRatio(const std::string& what, std::optional<double> formUs,
                           std::optional<double> rawUs, double goal,
                           const std::string& extra = {}) {
  if (!formUs || !rawUs) {
    std::printf("  %-36s no figure (a benchmark failed or was not run)\n", what.c_str());
    return;
  }
  const double ratio = *formUs / *rawUs;
  std::printf("  %-36s %7.2f   (form %.2f ms, raw %.2f ms; goal at most %.1f: %s%s)\n",
              what.c_str(), ratio, *formUs / 1000, *rawUs / 1000, goal,
              ratio <= goal ? "met" : "NOT met", extra.c_str());
}

}  // namespace bench
