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
  // The moment now, to the second; stored as it is, so that every clerk reads it the same.
  virtual std::chrono::sys_seconds now() const = 0;
  // The wall-clock time the clerk's own time zone gives `moment`.
  virtual std::chrono::local_seconds localTime(std::chrono::sys_seconds moment) const = 0;
  virtual void sleepMs(int milliseconds) = 0;
};

// The real system: the login name, the local calendar date, the real clock, real sleeping.
std::unique_ptr<Env> makeSystemEnv();

}  // namespace host
