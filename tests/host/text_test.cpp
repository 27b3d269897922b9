// The shared text helpers: letter case, UTF-8 stepping, zero padding; and the calendar.

#include "host/text.h"

#include <gtest/gtest.h>

#include <string>

#include "host/date.h"

namespace host {
namespace {

TEST(TextTest, LetterCaseFoldsAsciiOnly) {
  EXPECT_TRUE(equalsIgnoreCase("Master.DB", "MASTER.db"));
  EXPECT_FALSE(equalsIgnoreCase("MASTER", "MASTE"));
  EXPECT_FALSE(equalsIgnoreCase("a[", "A{"));  // '[' and '{' are 32 apart but are no letters
  // The two bytes of é come back unchanged, since only a to z are raised.
  EXPECT_EQ(toUpperAscii("abc-xyz \xc3\xa9"), "ABC-XYZ \xc3\xa9");
}

TEST(TextTest, StepsThroughUtf8ByCharacter) {
  const std::string s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";  // a é € 😀 z
  // Byte offsets where the characters of s begin, for lengths of 1, 2, 3, 4 and 1 bytes; the last,
  // 11, is the size of s.
  const std::size_t starts[] = {0, 1, 3, 6, 10, 11};
  for (std::size_t i = 0; i + 1 < std::size(starts); ++i) {
    EXPECT_EQ(nextCharStart(s, starts[i]), starts[i + 1]) << i;
    EXPECT_EQ(previousCharStart(s, starts[i + 1]), starts[i]) << i;
  }
  // At either end of the string a step stays where it is instead of leaving it.
  EXPECT_EQ(previousCharStart(s, 0), 0u);
  EXPECT_EQ(nextCharStart(s, s.size()), s.size());
  EXPECT_EQ(characterCount(s), 5u);

  ASSERT_TRUE(decodeUtf8("\xe2\x82\xac"));
  EXPECT_EQ(decodeUtf8("\xe2\x82\xac")->value, U'\u20ac');
  EXPECT_FALSE(decodeUtf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(decodeUtf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(decodeUtf8("\xe2\x82"));      // cut short
}

TEST(TextTest, ZeroPaddingKeepsEveryDigit) {
  struct Case {
    std::int64_t n;
    int width;
    const char* want;
  };
  // The width is a minimum for the digits and leaves out the sign: -7 at width 3 gives "-007",
  // while 12345 at width 2 is not cut. INT64_MIN is here because its magnitude does not fit in an
  // int64_t, so plain negation would overflow.
  for (const Case& c : {Case{42, 12, "000000000042"}, Case{0, 3, "000"}, Case{12345, 2, "12345"},
                        Case{-7, 3, "-007"}, Case{999999999999, 12, "999999999999"},
                        Case{INT64_MIN, 1, "-9223372036854775808"}}) {
    EXPECT_EQ(zeroPadded(c.n, c.width), c.want) << c.n;
  }
}

// Every day of the calendar, against the plain rule for how one day follows another.
TEST(DateTest, EveryDayFollowsTheOneBefore) {
  auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  auto length = [&](int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
  };
  const std::optional<Date> first = Date::fromYmd(1, 1, 1);
  ASSERT_TRUE(first);
  int y = 1, m = 1, d = 1;
  std::int64_t n = first->dayNumber();
  // The day number n and the plain y, m, d advance side by side, and both conversions are checked
  // against them. The loop leaves by the break at 31-12-9999, before ++n, so n is still the last
  // day's number when the checks after the loop use it.
  for (;; ++n) {
    const std::optional<Date> date = Date::fromDayNumber(n);
    ASSERT_TRUE(date) << n;
    ASSERT_EQ(date->year(), y);
    ASSERT_EQ(date->month(), m);
    ASSERT_EQ(date->day(), d);
    ASSERT_EQ(Date::fromYmd(y, m, d)->dayNumber(), n);
    if (y == 9999 && m == 12 && d == 31) break;
    // From 28 February d becomes 29: in 2023 that exceeds 28 and gives 1 March, in 2024 it is a
    // day of its own.
    if (++d > length(y, m)) {
      d = 1;
      if (++m > 12) m = 1, ++y;
    }
  }
  EXPECT_FALSE(Date::fromDayNumber(n + 1));
  EXPECT_FALSE(Date::fromDayNumber(first->dayNumber() - 1));
  // Day 0 is 1 January 1970, so earlier dates have negative numbers.
  EXPECT_EQ(Date::fromYmd(1970, 1, 1)->dayNumber(), 0);
}

TEST(DateTest, RefusesDaysThatDoNotExist) {
  struct Case {
    int y, m, d;
  };
  // 1900 divides by 100 but not by 400 and so has no 29 February, unlike 2000 below.
  for (const Case& c : {Case{2026, 2, 29}, Case{1900, 2, 29}, Case{2026, 4, 31}, Case{0, 1, 1},
                        Case{10000, 1, 1}, Case{2026, 13, 1}, Case{2026, 0, 1}, Case{2026, 1, 0},
                        Case{40000, 1, 1}, Case{-40000, 1, 1}}) {
    EXPECT_FALSE(Date::fromYmd(c.y, c.m, c.d)) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_TRUE(Date::fromYmd(2000, 2, 29));
  EXPECT_EQ(Date::fromYmd(2026, 12, 22)->toDmy(), "22-12-2026");
  EXPECT_EQ(Date::fromYmd(7, 3, 9)->toIso(), "0007-03-09");
  EXPECT_EQ(Date::parseIso("2024-02-29"), Date::fromYmd(2024, 2, 29));
  // In turn: a day that does not exist, a month of one digit, a sign that keeps the length at ten,
  // a letter among the digits, and the wrong separator.
  for (const char* bad : {"2024-02-30", "2024-2-29", "+024-02-01", "2024-0x-01", "2024/02/01"})
    EXPECT_FALSE(Date::parseIso(bad)) << bad;
}

}  // namespace
}  // namespace host
