/*
 * Serves the form's time, from a fixed clock or the system's, and its sleeps, real or counted; the
 * fixed day is set apart from the clock, and counted sleeping advances neither.
 */
#include "app/clerk/clerk_env.h"

namespace clerk {

ClerkEnv::ClerkEnv(std::string user, std::optional<host::Date> today, Sleep sleep)
    : user_(std::move(user)), today_(today), sleep_(sleep), system_(host::makeSystemEnv()) {}

std::chrono::sys_seconds ClerkEnv::now() const { return clock_ ? clock_->now : system_->now(); }

std::chrono::local_seconds ClerkEnv::localTime(std::chrono::sys_seconds moment) const {
  if (!clock_) return system_->localTime(moment);
  // 14:02 UTC with an offset of 3600 seconds gives 15:02.
  return std::chrono::local_seconds(moment.time_since_epoch() + clock_->utcOffset);
}

void ClerkEnv::sleepMs(int milliseconds) {
  if (sleep_ == Sleep::kReal) {
    system_->sleepMs(milliseconds);
  } else {
    slept_ += milliseconds;
  }
}

}  // namespace clerk
