#include "host/date.h"

#include <charconv>
#include <cstdio>

namespace host {
namespace {

// Howard Hinnant's civil-from-days / days-from-civil algorithms.
std::int64_t daysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Ymd {
  int y;
  unsigned m, d;
};

Ymd civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int y = static_cast<int>(yoe + era * 400);
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp + (mp < 10 ? 3 : -9);
  return {y + (m <= 2), m, d};
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;

}  // namespace

std::optional<Date> Date::fromYmd(int year, int month, int day) {
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  return Date(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
}

std::optional<Date> Date::fromDayNumber(std::int64_t days) {
  if (days < daysFromCivil(kMinYear, 1, 1) || days > daysFromCivil(kMaxYear, 12, 31)) {
    return std::nullopt;
  }
  return Date(days);
}

int Date::year() const { return civilFromDays(days_).y; }
int Date::month() const { return static_cast<int>(civilFromDays(days_).m); }
int Date::day() const { return static_cast<int>(civilFromDays(days_).d); }

std::string Date::toDmy() const {
  const Ymd c = civilFromDays(days_);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u-%02u-%04d", c.d, c.m, c.y);
  return buf;
}

std::string Date::toIso() const {
  const Ymd c = civilFromDays(days_);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", c.y, c.m, c.d);
  return buf;
}

std::optional<Date> Date::parseIso(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int y = 0, m = 0, d = 0;
  auto digits = [&](int from, int len, int& out) {
    const char* first = text.data() + from;
    auto r = std::from_chars(first, first + len, out);
    return r.ec == std::errc() && r.ptr == first + len;
  };
  if (!digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d)) return std::nullopt;
  return fromYmd(y, m, d);
}

}  // namespace host
