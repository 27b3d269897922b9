/*
 * Implements the host's environment interface with system calls: the account name, the clock, the
 * local time zone and sleeping. The class is private here and reached through the factory at the
 * end.
 */
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "host/env.h"

namespace host {
namespace {

class SystemEnv final : public Env {
 public:
  std::string userName() const override {
    // An account without a passwd entry falls back to its number, as in "uid1000".
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    return "uid" + std::to_string(geteuid());
  }

  Date today() const override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0.
    return *Date::fromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  }

  std::chrono::sys_seconds now() const override {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  }

  std::chrono::local_seconds localTime(std::chrono::sys_seconds moment) const override {
    const std::time_t t = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_r(&t, &local);
    // Adding the zone's offset at that moment turns UTC into local wall time: moment 0, one hour
    // east, gives 3600.
    return std::chrono::local_seconds(std::chrono::seconds(t + local.tm_gmtoff));
  }

  void sleepMs(int milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

}  // namespace

std::unique_ptr<Env> makeSystemEnv() { return std::make_unique<SystemEnv>(); }

}  // namespace host
