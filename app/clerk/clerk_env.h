#pragma once
// The clock, sleeping and user name of one clerk's form: the name the clerk works under, today
// fixed or the system's, and sleeping real or only counted (a test that must not wait).

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/env.h"

namespace clerk {

class ClerkEnv : public host::Env {
 public:
  enum class Sleep {
    kReal,     // waits as long as asked
    kCounted,  // returns at once and adds the time asked for to slept()
  };

  // `today` unset: the system's calendar date, read each time it is asked for.
  ClerkEnv(std::string user, std::optional<host::Date> today, Sleep sleep);

  std::string userName() const override { return user_; }
  host::Date today() const override { return today_ ? *today_ : system_->today(); }
  // The system's clock unless fixed with setNow.
  std::chrono::system_clock::time_point now() const override {
    return now_ ? *now_ : system_->now();
  }
  void sleepMs(int milliseconds) override;

  void setToday(host::Date today) { today_ = today; }
  void setNow(std::chrono::system_clock::time_point now) { now_ = now; }
  // The milliseconds asked for so far (counted sleeping only; real sleeping leaves it 0).
  int slept() const { return slept_; }

 protected:
  host::Env& system() { return *system_; }

 private:
  std::string user_;
  std::optional<host::Date> today_;
  std::optional<std::chrono::system_clock::time_point> now_;
  Sleep sleep_;
  std::unique_ptr<host::Env> system_;
  int slept_ = 0;
};

}  // namespace clerk
