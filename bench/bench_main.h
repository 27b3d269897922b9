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

// `beforeRun`, when given, runs once the flags are read and before the first benchmark (to set
// up what every benchmark uses, or say where it works).
inline int runBenchmarks(int argc, char** argv,
                         const std::function<void(const RatioReporter&)>& printRatios,
                         const std::function<void()>& beforeRun = {}) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
  if (beforeRun) beforeRun();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printRatios(reporter);
  if (reporter.goals().missed() > 0) std::printf("%d goal(s) NOT met\n", reporter.goals().missed());
  return reporter.goals().exitStatus();
}

// One line for the paired benchmark `name`: the median of its ratio against `goal`, with the
// medians of each side's milliseconds per step, or that a figure is missing (which misses the
// goal). `extraSide`, when given, is one more raw side to show; `note`, when given, ends the line.
inline void printPaired(const RatioReporter& results, const std::string& what,
                        const std::string& name, double goal, const std::string& extraSide = {},
                        const std::string& extraLabel = {}, const std::string& note = {}) {
  const auto ratio = results.counter(name, "ratio"), form = results.counter(name, "form_ms"),
             raw = results.counter(name, "raw_ms");
  if (!ratio || !form || !raw) {
    std::printf("  %-36s no figure, the benchmark failed or was not run (goal at most %.1f: %s)\n",
                what.c_str(), goal, results.goals().noFigure());
    return;
  }
  std::printf("  %-36s %7.2f   (form %.2f ms, raw %.2f ms; goal at most %.1f: %s", what.c_str(),
              *ratio, *form, *raw, goal, results.goals().atMost(*ratio, goal));
  if (const auto extra = results.counter(name, extraSide + "_ms"); !extraSide.empty() && extra)
    std::printf("; %s %.2f ms, form against it %.1f", extraLabel.c_str(), *extra, *form / *extra);
  if (!note.empty()) std::printf("; %s", note.c_str());
  std::printf(")\n");
}

}  // namespace bench
