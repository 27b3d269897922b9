#pragma once
// Dialogs for benchmarks: every question and every value asked for gets the one answer
// given ("No" unless told), and nothing is shown.

#include <string>
#include <utility>
#include <vector>

#include "host/form/dialogs.h"

namespace bench {

class SilentDialogs final : public host::form::Dialogs {
 public:
  explicit SilentDialogs(std::string answer = "No") : answer_(std::move(answer)) {}
  std::string question(const std::string&, const std::string&) override { return answer_; }
  std::string input(const std::string&, const std::string&) override { return answer_; }
  void stop(const std::string&, const std::string& text) override { lastShown = text; }
  void info(const std::string&, const std::string& text) override { lastShown = text; }
  void stack(const std::string&, const std::vector<std::string>& messages) override {
    lastShown = messages.empty() ? std::string() : messages.front();
  }
  void status(const std::string&) override {}

  // From now on every question gets `answer`.
  void setAnswer(std::string answer) { answer_ = std::move(answer); }

  // The text of the last dialog that would have been shown, so a benchmark can tell why a
  // step did not do what it should.
  std::string lastShown;

 private:
  std::string answer_;
};

}  // namespace bench
