// The small services: key formatting, 16-bit conversion, a blank-ignoring maximum, patterns.

#include "host/form/services.h"

#include <gtest/gtest.h>

namespace host::form {
namespace {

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
  EXPECT_EQ(format("W12,XX", 1, out).code(), kBadValue);
}

TEST(ServicesTest, SmallIntAndMaxTreatBlankAsNoValue) {
  Value out;
  ASSERT_TRUE(smallInt(Value::number(5), out).isOk());
  EXPECT_EQ(out, Value::integer(5));
  EXPECT_TRUE(smallInt(Value::blank(), out).isOk());
  EXPECT_TRUE(out.isBlank());
  EXPECT_EQ(smallInt(Value::integer(40000), out).code(), kValueDoesNotFit);

  EXPECT_EQ(max(Value::blank(), Value::integer(3)), Value::integer(3));
  EXPECT_EQ(max(Value::integer(5), Value::blank()), Value::integer(5));
  EXPECT_EQ(max(Value::integer(2), Value::number(6)), Value::number(6));
  EXPECT_TRUE(max(Value::blank(), Value::blank()).isBlank());
}

TEST(ServicesTest, MatchUsesTheHostsPatterns) {
  EXPECT_TRUE(match("Unknown error 12", "Unknown error.."));
  EXPECT_TRUE(match("unknown ERROR", "Unknown error.."));
  EXPECT_FALSE(match("An unknown error", "Unknown error.."));
  EXPECT_TRUE(match("abc", "a@c"));
  EXPECT_FALSE(match("abcd", "a@c"));
  EXPECT_TRUE(match("", ".."));
}

}  // namespace
}  // namespace host::form
