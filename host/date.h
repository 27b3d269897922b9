#pragma once
// A calendar date (proleptic Gregorian, years 1 to 9999), stored as a day number; the
// calendar arithmetic is std::chrono's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

class Date {
 public:
  // Null when the day does not exist (31-02-2026) or the year is out of range.
  static std::optional<Date> fromYmd(int year, int month, int day);
  static std::optional<Date> fromDayNumber(std::int64_t days);

  // Days since 1970-01-01.
  std::int64_t dayNumber() const { return days_; }
  int year() const;
  int month() const;
  int day() const;
  // "DD-MM-YYYY", the form's standard date format.
  std::string toDmy() const;
  // "YYYY-MM-DD".
  std::string toIso() const;
  // Accepts "YYYY-MM-DD".
  static std::optional<Date> parseIso(std::string_view text);

  friend bool operator==(Date a, Date b) { return a.days_ == b.days_; }
  friend auto operator<=>(Date a, Date b) { return a.days_ <=> b.days_; }

 private:
  explicit Date(std::int64_t days) : days_(days) {}
  std::int64_t days_ = 0;
};

}  // namespace host
