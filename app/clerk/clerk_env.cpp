#include "app/clerk/clerk_env.h"

namespace clerk {

ClerkEnv::ClerkEnv(std::string user, std::optional<host::Date> today, Sleep sleep)
    : user_(std::move(user)), today_(today), sleep_(sleep), system_(host::makeSystemEnv()) {}

void ClerkEnv::sleepMs(int milliseconds) {
  if (sleep_ == Sleep::kReal) {
    system_->sleepMs(milliseconds);
  } else {
    slept_ += milliseconds;
  }
}

}  // namespace clerk
