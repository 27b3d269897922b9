#pragma once
// One line for the durable syncs of a paired benchmark's step (counted by the sync counter):
// the form's beside the raw step's, the form's judged against the step's goal.

#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"

namespace bench {

inline void printSyncs(const RatioReporter& results, const std::string& what,
                       const std::string& name, double goal) {
  const auto form = results.counter(name, "form_syncs"), raw = results.counter(name, "raw_syncs");
  if (!form || !raw) {
    std::printf("  %-36s no figure (the benchmark failed or was not run)\n", what.c_str());
    return;
  }
  std::printf("  %-36s %7.2f   (raw %.2f; goal at most %.0f: %s)\n", what.c_str(), *form, *raw,
              goal, results.goals().atMost(*form, goal));
}

}  // namespace bench
