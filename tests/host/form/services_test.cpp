// The small services: key formatting, 16-bit conversion, a blank-ignoring maximum, patterns.

#include "host/form/services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace host::form {
namespace {

// The width after W is a minimum. With EZ the gap is filled with zeros, without it with blanks, so
// 7 under W3 gives two blanks and the digit. 12345 under W2,EZ comes out whole, since dropping
// digits would turn one key into another.
TEST(ServicesTest, FormatWritesKeysWithLeadingZeros) {
  struct Case {
    const char* spec;
    double n;
    const char* want;
  };
  for (const Case& c :
       {Case{"W12,EZ", 42, "000000000042"}, Case{"W12,EZ", 999999999999.0, "999999999999"},
        Case{"W12,EZ", 1, "000000000001"}, Case{"W3", 7, "  7"}, Case{"W2,EZ", 12345, "12345"}}) {
    std::string out;
    ASSERT_TRUE(format(c.spec, c.n, out).isOk()) << c.spec;
    EXPECT_EQ(out, c.want) << c.spec << " " << c.n;
  }
  std::string out;
  // A suffix the formatter doesn't know is refused with a status, not ignored.
  EXPECT_EQ(format("W12,XX", 1, out).code(), kBadValue);
}

// Results longer than any fixed buffer: a wide field and a number of hundreds of digits.
TEST(ServicesTest, FormatWritesTheWholeResult) {
  std::string out;
  ASSERT_TRUE(format("W300,EZ", 42, out).isOk());
  // The 300 places are 298 zeros and the two digits of 42.
  EXPECT_EQ(out, std::string(298, '0') + "42");
  for (double n : {1e200, -1e150, 1.7e308}) {
    ASSERT_TRUE(format("W12,EZ", n, out).isOk());
    const std::string full = std::to_string(n);  // every digit, then ".000000"
    // Dropping seven characters removes the point and six zeros. Doubles this large have no
    // fraction, so nothing of the number is lost, and being wider than 12 they get no padding.
    EXPECT_EQ(out, full.substr(0, full.size() - 7)) << n;
    EXPECT_GT(out.size(), 150u);
  }
}

TEST(ServicesTest, SmallIntAndMaxTreatBlankAsNoValue) {
  Value out;
  ASSERT_TRUE(smallInt(Value::number(5), out).isOk());
  EXPECT_EQ(out, Value::integer(5));
  // out still holds 5 from the call above, so the blank must be written to it, not merely reported
  // as success.
  EXPECT_TRUE(smallInt(Value::blank(), out).isOk());
  EXPECT_TRUE(out.isBlank());
  // The largest signed 16-bit integer is 32767, so 40000 must be refused, not wrapped to a
  // negative number.
  EXPECT_EQ(smallInt(Value::integer(40000), out).code(), kValueDoesNotFit);

  EXPECT_EQ(max(Value::blank(), Value::integer(3)), Value::integer(3));
  EXPECT_EQ(max(Value::integer(5), Value::blank()), Value::integer(5));
  EXPECT_EQ(max(Value::integer(2), Value::number(6)), Value::number(6));
  EXPECT_TRUE(max(Value::blank(), Value::blank()).isBlank());
}

// ".." stands for a run of characters, possibly empty, and "@" for exactly one. Case is ignored,
// and the pattern must cover the whole text, not just a part of it.
TEST(ServicesTest, MatchUsesTheHostsPatterns) {
  EXPECT_TRUE(match("Unknown error 12", "Unknown error.."));
  EXPECT_TRUE(match("unknown ERROR", "Unknown error.."));
  EXPECT_FALSE(match("An unknown error", "Unknown error.."));
  EXPECT_TRUE(match("abc", "a@c"));
  EXPECT_FALSE(match("abcd", "a@c"));
  EXPECT_TRUE(match("", ".."));
}

TEST(ServicesTest, MatchAgreesWithTheDefinitionOfItsPatterns) {
  struct Case {
    const char* text;
    const char* pattern;
    bool want;
  };
  // Some rows need a second try: in "abcabd" the first "ab" lets "@" take the c but leaves "abd"
  // over, so ".." must stretch to the second "ab". A single dot is an ordinary character.
  for (const Case& c : {
           Case{"", "", true},
           Case{"a", "", false},
           Case{"", "@", false},
           Case{"", "....", true},
           Case{"abc", "..c", true},
           Case{"abc", "..b", false},
           Case{"abcabd", "..ab@", true},
           Case{"abcabd", "..abc", false},
           Case{"mississippi", "m..iss..pi", true},
           Case{"mississippi", "m..iss..ppp", false},
           Case{"aaa", "a..a..a", true},
           Case{"aa", "a..a..a", false},
           Case{"Smith & Co", "s..&..CO", true},
           Case{"x.y", "x.y", true},
           Case{"x.y", "x.@", true},
           Case{"xzy", "x.y", false},
           Case{"a..", "a..", true},
           Case{"ab", "a@..", true},
           Case{"a", "a@..", false},
       }) {
    EXPECT_EQ(match(c.text, c.pattern), c.want)
        << '"' << c.text << "\" against \"" << c.pattern << '"';
  }
}

// A pattern of many ".." against a text that almost matches: the work must stay in proportion
// to text times pattern. Tried every way it would take longer than the universe has existed.
TEST(ServicesTest, MatchTakesTimeInProportionToTextTimesPattern) {
  const std::string text(2000, 'a');
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "..a";
  // The text has no b, so the mismatch shows only at the pattern's last character, after all 200
  // pieces have found a place.
  pattern += "b";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(match(text, pattern));
  // With the b added, the last "a" must land right before it while the ".." runs absorb the other
  // 1800.
  EXPECT_TRUE(match(text + "b", pattern));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
}  // namespace host::form
