#pragma once
// Prints the usual console table and keeps each benchmark's median real time per iteration,
// so that the program can print ratios between benchmarks at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/goals.h"

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: a report written to a file holds plain text.
  RatioReporter()
      : benchmark::ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
        continue;
      const double toMicroseconds = 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      medianUs_[name] = run.GetAdjustedRealTime() * toMicroseconds;
      for (const auto& [counter, value] : run.counters) counters_[name][counter] = value.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median real time of one iteration of the benchmark `name` ("BM_Touch/100" for one with
  // arguments), in microseconds.
  std::optional<double> medianUs(const std::string& name) const {
    auto it = medianUs_.find(name);
    if (it == medianUs_.end()) return std::nullopt;
    return it->second;
  }

  // The goals the ratios printed from this run's figures are judged against.
  Goals& goals() const { return goals_; }

  // The median over the repetitions of the counter `counter` of the benchmark `name`.
  std::optional<double> counter(const std::string& name, const std::string& counter) const {
    auto it = counters_.find(name);
    if (it == counters_.end()) return std::nullopt;
    auto c = it->second.find(counter);
    if (c == it->second.end()) return std::nullopt;
    return c->second;
  }

 private:
  std::map<std::string, double> medianUs_;
  std::map<std::string, std::map<std::string, double>> counters_;
  mutable Goals goals_;
};

}  // namespace bench
