#pragma once
// The clock, sleeping and user name of one clerk's form: the name the clerk works under, today
// and the time fixed or the system's, and sleeping real or only counted (a test that must not
// wait).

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
  std::chrono::sys_seconds now() const override;
  std::chrono::local_seconds localTime(std::chrono::sys_seconds moment) const override;
  void sleepMs(int milliseconds) override;

  void setToday(host::Date today) { today_ = today; }
  // A clock that stands at `now` until set again, in a time zone `utcOffset` ahead of UTC;
  // unset, the system's clock and time zone.
  struct FixedClock {
    std::chrono::sys_seconds now;
    std::chrono::seconds utcOffset{0};
  };
  void setClock(std::optional<FixedClock> clock) { clock_ = clock; }
  // The milliseconds asked for so far (counted sleeping only; real sleeping leaves it 0).
  int slept() const { return slept_; }

 protected:
  host::Env& system() { return *system_; }

 private:
  std::string user_;
  std::optional<host::Date> today_;
  std::optional<FixedClock> clock_;
  Sleep sleep_;
  std::unique_ptr<host::Env> system_;
  int slept_ = 0;
};

}  // namespace clerk
