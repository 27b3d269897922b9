#pragma once
// What one step of a clerk's invoice form sends the server store: the form with its logic, in
// edit mode, on a database of its own holding one invoice. Each step is taken once to warm up
// (the store prepares a statement on its first use) and then counted once; every step is
// checked to have done its work.

#include <string>
#include <vector>

#include "bench/server_traffic.h"

namespace bench {

struct StepTraffic {
  std::string step;
  ServerTraffic traffic;
};

// The first touch, the rollback, a line item's post and a key draw (getSurrogateKey), on an
// invoice of `lines` line items. Throws std::runtime_error when a step fails.
std::vector<StepTraffic> countFormSteps(int lines);

}  // namespace bench
