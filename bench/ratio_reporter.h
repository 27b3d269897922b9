#pragma once
// Prints the usual console table and keeps each benchmark's median real time per iteration,
// so that the program can print ratios between benchmarks at the end.

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
        continue;
      const double toMicroseconds = 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      medianUs_[name] = run.GetAdjustedRealTime() * toMicroseconds;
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

 private:
  std::map<std::string, double> medianUs_;
};

}  // namespace bench
