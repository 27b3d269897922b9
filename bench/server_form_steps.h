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

// The first touch, a keystroke in the field being edited, the rollback, a line item's post and
// a key draw (getSurrogateKey), on an invoice of `lines` line items. Throws std::runtime_error
// when a step fails.
std::vector<StepTraffic> countFormSteps(int lines);

// What an idle form costs the server: a look as the window takes one each second (the form
// brought up to date, the status line's count and position), on the last of `invoices`
// invoices, while nothing changes. The traffic of one look, and the server's CPU time per look
// measured from the run time of the form's server process (/proc/PID/schedstat) over `looks`
// looks. Throws std::runtime_error when the form cannot be set up or the run time not read.
struct IdleCost {
  ServerTraffic traffic;
  double serverMicrosPerLook = 0;
};
IdleCost measureIdleLooks(int invoices, int looks);

}  // namespace bench
