#pragma once
// One line for the disk flushes of a paired benchmark's step (counted by the sync counter):
// the form's commits' flushes beside the raw step's, the form's judged against the step's
// goal; the checkpoints' share (copying the log into the database file now and then, a cost
// of every write whoever makes it) is shown beside.

#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"

namespace bench {

inline void printSyncs(const RatioReporter& results, const std::string& what,
                       const std::string& name, double goal) {
  const auto form = results.counter(name, "form_syncs"), raw = results.counter(name, "raw_syncs");
  if (!form || !raw) {
    std::printf("  %-36s no figure, the benchmark failed or was not run (goal at most %.0f: %s)\n",
                what.c_str(), goal, results.goals().noFigure());
    return;
  }
  const auto formCheckpoint = results.counter(name, "form_checkpoint_syncs"),
             rawCheckpoint = results.counter(name, "raw_checkpoint_syncs");
  std::printf(
      "  %-36s %7.2f   (raw %.2f; goal at most %.0f: %s; checkpoints: form %.2f, raw %.2f)\n",
      what.c_str(), *form, *raw, goal, results.goals().atMost(*form, goal),
      formCheckpoint.value_or(0), rawCheckpoint.value_or(0));
}

}  // namespace bench
