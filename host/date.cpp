/*
 * Turns calendar dates into day counts and back, and into text and back. A date holds only its day
 * count, so the year, month and day are worked out afresh by civil() at each call. parseIso ends
 * in fromYmd, so text and numbers meet the same limits.
 */
#include "host/date.h"

#include <charconv>
#include <chrono>

#include "host/text.h"

namespace host {
namespace {

namespace chr = std::chrono;
using chr::sys_days;
using chr::year_month_day;

constexpr year_month_day kFirst{chr::year{1}, chr::month{1}, chr::day{1}};
constexpr year_month_day kLast{chr::year{9999}, chr::month{12}, chr::day{31}};

// Day numbers count from 1970-01-01, the epoch of sys_days.
year_month_day civil(std::int64_t dayNumber) {
  return year_month_day{sys_days{chr::days{dayNumber}}};
}

}  // namespace

std::optional<Date> Date::fromYmd(int y, int m, int d) {
  // Tested before the casts: chrono's month and day hold an unspecified value above 255, which
  // ok() might then accept.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  const year_month_day ymd{chr::year{y}, chr::month{static_cast<unsigned>(m)},
                           chr::day{static_cast<unsigned>(d)}};
  // ok() knows the month lengths and leap years: 29 February passes for 2024 and fails for 2023.
  if (!ymd.ok() || ymd < kFirst || ymd > kLast) return std::nullopt;
  return Date(sys_days{ymd}.time_since_epoch().count());
}

std::optional<Date> Date::fromDayNumber(std::int64_t dayNumber) {
  // Compared as plain counts, before any conversion, because chrono's year reaches only from
  // -32767 to 32767.
  if (dayNumber < sys_days{kFirst}.time_since_epoch().count() ||
      dayNumber > sys_days{kLast}.time_since_epoch().count()) {
    return std::nullopt;
  }
  return Date(dayNumber);
}

int Date::year() const { return static_cast<int>(civil(days_).year()); }
int Date::month() const { return static_cast<int>(static_cast<unsigned>(civil(days_).month())); }
int Date::day() const { return static_cast<int>(static_cast<unsigned>(civil(days_).day())); }

std::string Date::toDmy() const {
  return zeroPadded(day(), 2) + '-' + zeroPadded(month(), 2) + '-' + zeroPadded(year(), 4);
}

std::string Date::toIso() const {
  return zeroPadded(year(), 4) + '-' + zeroPadded(month(), 2) + '-' + zeroPadded(day(), 2);
}

std::optional<Date> Date::parseIso(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int y = 0, m = 0, d = 0;
  auto digits = [&](std::size_t from, std::size_t len, int& out) {
    for (std::size_t i = from; i < from + len; ++i) {
      // from_chars would accept a leading minus sign, so every character must be a digit first.
      if (text[i] < '0' || text[i] > '9') return false;
    }
    const char* first = text.data() + from;
    auto r = std::from_chars(first, first + len, out);
    return r.ec == std::errc() && r.ptr == first + len;
  };
  if (!digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d)) return std::nullopt;
  return fromYmd(y, m, d);
}

}  // namespace host
