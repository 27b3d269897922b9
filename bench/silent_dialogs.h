#pragma once
// Dialogs for benchmarks: every question is declined and nothing is shown.

#include <string>
#include <vector>

#include "host/form/dialogs.h"

namespace bench {

class SilentDialogs final : public host::form::Dialogs {
 public:
  std::string question(const std::string&, const std::string&) override { return "No"; }
  void stop(const std::string&, const std::string&) override {}
  void info(const std::string&, const std::string&) override {}
  void stack(const std::string&, const std::vector<std::string>&) override {}
  void status(const std::string&) override {}
};

}  // namespace bench
