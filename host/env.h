#pragma once
// Operating-system services the host uses, behind one small interface so that tests can fix
// the clock, skip real sleeping and name the user.

#include <chrono>
#include <memory>
#include <string>

#include "host/date.h"

namespace host {

class Env {
 public:
  virtual ~Env() = default;
  // The operating-system account name of the user running the form.
  virtual std::string userName() const = 0;
  virtual Date today() const = 0;
  // The moment now, for what the form records of when a step was taken.
  virtual std::chrono::system_clock::time_point now() const = 0;
  virtual void sleepMs(int milliseconds) = 0;
};

// The real system: the login name, the local calendar date, the real clock, real sleeping.
std::unique_ptr<Env> makeSystemEnv();

}  // namespace host
