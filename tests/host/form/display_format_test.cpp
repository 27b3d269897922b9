/*
 * Pins down how a field's value turns into shown text and how typed text turns back into a value,
 * under several regional settings. Most tests are tables of rows that expectShows passes to
 * formatValue, or that expectStores passes to parseTyped, with the format looked up by name and
 * the settings given by the caller. Refusals have a loop of their own, because they check the
 * status code, the message and the untouched output. The round-trip test joins both directions:
 * what formatValue writes, parseTyped must read back under the same settings. The tests share only
 * constants and small builders, so they need no order among themselves.
 */
#include "host/form/display_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/value_printer.h"

namespace host::form {
namespace {

// The second member matters here for text: kText40 takes up to 40 characters, so forty x's are
// stored and forty-one are refused with kValueDoesNotFit.
const FieldType kShortField{FieldKind::kShort, 0};
const FieldType kNumberField{FieldKind::kNumber, 0};
const FieldType kMoneyField{FieldKind::kMoney, 0};
const FieldType kDateField{FieldKind::kDate, 0};
const FieldType kText40{FieldKind::kAlpha, 40};

// The lookup result is dereferenced unchecked, so pass a name that fromSpecification recognises.
// The empty name counts as one and means "as stored".
DisplayFormat named(std::string_view name) { return *DisplayFormat::fromSpecification(name); }

// The date is dereferenced unchecked, so the arguments must form a real calendar day. Impossible
// days such as 31-02-2026 are therefore tested as typed text instead.
Value day(int y, int m, int d) { return Value::date(*Date::fromYmd(y, m, d)); }

// 1.234,50 € with the minus last, to show that nothing is hard-wired.
RegionalSettings continentalSettings() {
  RegionalSettings s;
  s.decimalPoint = ",";
  s.thousandsSeparator = ".";
  s.currencySymbol = "€";
  s.currencyPlacement = CurrencyPlacement::kSuffix;
  s.spaceBetweenSymbolAndAmount = true;
  // Sets the sign's place for money alone. Plain numbers keep the default form, which is why
  // -1234.5 shows as "1.234,50 €-" with "Windows $" but as "-1.234,50" with "Windows #".
  s.negativeMoney = NegativeForm::kSignLast;
  return s;
}

// Gives numbers three decimals but leaves the currency's count at its default, so a test can tell
// the two apart: -2 shows as "(2.000)" and -1234.5 in money as "($1,234.50)".
RegionalSettings accountingSettings() {
  RegionalSettings s;
  s.negativeNumber = NegativeForm::kParentheses;
  s.negativeMoney = NegativeForm::kParentheses;
  s.numberDecimals = 3;
  return s;
}

// The name between "N(" and ")" picks the format, and the bare name works as well. Matching is
// exact: "integer" fails on its case, "N(Integer" on the missing bracket, and a familiar tail such
// as ",W.$" does not rescue the unknown name Currency. An empty specification means "as stored",
// yet "N()" is refused.
TEST(DisplayFormatTest, RecognisesTheFormsNamesAndStoredSpecifications) {
  struct Case {
    std::string_view spec;
    DisplayFormatKind kind;
    std::string_view name;
  };
  const Case cases[] = {
      {"N(Integer),S-", DisplayFormatKind::kInteger, "Integer"},
      {"N(Windows #),W.W,ENWDWLW", DisplayFormatKind::kRegionalNumber, "Windows #"},
      {"N(Windows $),W.$,E$WNWDWLWPW,S+W-W", DisplayFormatKind::kRegionalMoney, "Windows $"},
      {"N(standard),DM3O(%D-%M-%Y)", DisplayFormatKind::kStandardDate, "standard"},
      {"Windows $", DisplayFormatKind::kRegionalMoney, "Windows $"},
      {"standard", DisplayFormatKind::kStandardDate, "standard"},
      {"", DisplayFormatKind::kAsStored, ""},
  };
  for (const Case& c : cases) {
    const std::optional<DisplayFormat> format = DisplayFormat::fromSpecification(c.spec);
    // Stops the test on a failed lookup, since the next lines dereference the optional.
    ASSERT_TRUE(format) << c.spec;
    EXPECT_EQ(format->kind(), c.kind) << c.spec;
    EXPECT_EQ(format->name(), c.name) << c.spec;
  }
  for (std::string_view unknown : {"Windows", "integer", "N(Currency),W.$", "N(Integer", "N()"}) {
    EXPECT_FALSE(DisplayFormat::fromSpecification(unknown)) << unknown;
  }
}

struct FormatCase {
  Value value;
  FieldType type;
  std::string_view format;
  std::string shows;
};

// Compares the whole text exactly, so spacing, sign and symbol placement all count. A mismatch is
// reported with its value, type and format, and the remaining rows still run.
void expectShows(const std::vector<FormatCase>& cases, const RegionalSettings& settings) {
  for (const FormatCase& c : cases) {
    EXPECT_EQ(formatValue(c.value, c.type, named(c.format), settings), c.shows)
        << ::testing::PrintToString(c.value) << " as " << typeCode(c.type) << " with \"" << c.format
        << "\"";
  }
}

TEST(FormatValueTest, FixedSettingsShowWhatScriptsExpect) {
  expectShows(
      {
          {Value::number(1234.5), kNumberField, "Windows #", "1,234.50"},
          {Value::number(2), kNumberField, "Windows #", "2.00"},
          {Value::number(-1234.5), kNumberField, "Windows #", "-1,234.50"},
          {Value::number(1234.5), kMoneyField, "Windows $", "$1,234.50"},
          {Value::number(-1234.5), kMoneyField, "Windows $", "-$1,234.50"},
          {Value::integer(7), kShortField, "Integer", "7"},
          {Value::integer(-3), kShortField, "Integer", "-3"},
          {day(2026, 12, 22), kDateField, "standard", "22-12-2026"},
          {Value::text("Acme  Ltd"), kText40, "", "Acme  Ltd"},
      },
      RegionalSettings::fixedForScripts());
}

// The halves used here are exact in binary, so they show the tie rule itself. With two decimals a
// tie goes to the even digit: 0.125 gives 0.12 and 0.375 gives 0.38. The Integer format rounds
// ties away from zero instead, 2.5 to 3 and -2.5 to -3, and does not group thousands. A value that
// rounds to zero loses its minus, so -0.001 shows as "0.00" and -0.4 as "0".
TEST(FormatValueTest, GroupsRoundsAndSignsNumbers) {
  expectShows(
      {
          {Value::number(0), kMoneyField, "Windows $", "$0.00"},
          {Value::number(999), kNumberField, "Windows #", "999.00"},
          {Value::number(1000), kNumberField, "Windows #", "1,000.00"},
          {Value::number(-123456789.125), kNumberField, "Windows #", "-123,456,789.12"},
          {Value::number(0.125), kMoneyField, "Windows $", "$0.12"},
          {Value::number(0.375), kMoneyField, "Windows $", "$0.38"},
          {Value::number(-0.001), kNumberField, "Windows #", "0.00"},
          {Value::number(-0.0), kMoneyField, "Windows $", "$0.00"},
          {Value::integer(7), kShortField, "Windows #", "7.00"},
          {Value::number(2.5), kNumberField, "Integer", "3"},
          {Value::number(-2.5), kNumberField, "Integer", "-3"},
          {Value::number(-0.4), kNumberField, "Integer", "0"},
          {Value::number(12345), kNumberField, "Integer", "12345"},
      },
      RegionalSettings::fixedForScripts());
}

TEST(FormatValueTest, FollowsOtherRegionalSettings) {
  expectShows(
      {
          {Value::number(1234567.5), kNumberField, "Windows #", "1.234.567,50"},
          {Value::number(1234.5), kMoneyField, "Windows $", "1.234,50 €"},
          {Value::number(-1234.5), kMoneyField, "Windows $", "1.234,50 €-"},
          {Value::number(-1234.5), kNumberField, "Windows #", "-1.234,50"},
          {Value::number(1234.5), kNumberField, "", "1234,5"},
      },
      continentalSettings());
  expectShows(
      {
          {Value::number(-1234.5), kMoneyField, "Windows $", "($1,234.50)"},
          {Value::number(-2), kNumberField, "Windows #", "(2.000)"},
      },
      accountingSettings());
}

// A format that does not suit the value is passed over without an error: a date under "Windows #"
// still shows as a date, and the text "007" keeps its zeros under "Integer". As-stored numbers get
// neither grouping nor padding, so 1234.5 stays "1234.5".
TEST(FormatValueTest, BlankShowsEmptyAndUnsuitedFormatsShowAsStored) {
  expectShows(
      {
          {Value::blank(), kMoneyField, "Windows $", ""},
          {Value::blank(), kShortField, "Integer", ""},
          {Value::blank(), kDateField, "standard", ""},
          {Value::blank(), kText40, "", ""},
          {day(2026, 1, 2), kDateField, "Windows #", "02-01-2026"},
          {day(2026, 1, 2), kDateField, "", "02-01-2026"},
          {Value::text("007"), kText40, "Integer", "007"},
          {Value::number(1234.5), kNumberField, "standard", "1234.5"},
          {Value::number(-0.1), kMoneyField, "", "-0.1"},
          {Value::integer(-3), kShortField, "", "-3"},
      },
      RegionalSettings::fixedForScripts());
}

struct ParseCase {
  std::string typed;
  FieldType type;
  std::string_view format;
  Value stores;
};

void expectStores(const std::vector<ParseCase>& cases, const RegionalSettings& settings) {
  for (const ParseCase& c : cases) {
    // Starts from a value that no row expects, so a parse that reports success without writing its
    // result fails the comparison.
    Value out = Value::text("untouched");
    const Status status = parseTyped(c.typed, c.type, named(c.format), settings, "Field", out);
    EXPECT_TRUE(status.isOk()) << '"' << c.typed << "\": " << status.message();
    EXPECT_EQ(out, c.stores) << '"' << c.typed << "\" as " << typeCode(c.type);
  }
}

// Typing is more lenient than showing. Thousands separators may be left out, and a minus may stand
// first or last or be written as parentheses, whichever form the settings use for display. A money
// field takes the currency symbol even with the as-stored format, as "$ 5" shows.
TEST(ParseTypedTest, ReadsNumbersWithOrWithoutSeparatorsAndSymbol) {
  expectStores(
      {
          {"1,234.50", kNumberField, "Windows #", Value::number(1234.5)},
          {"1234.5", kNumberField, "Windows #", Value::number(1234.5)},
          {"1,234,567", kNumberField, "Windows #", Value::number(1234567)},
          {"  2 ", kNumberField, "Windows #", Value::number(2)},
          {"0.125", kNumberField, "Windows #", Value::number(0.125)},
          {".5", kNumberField, "Windows #", Value::number(0.5)},
          {"5.", kNumberField, "Windows #", Value::number(5)},
          {"-1,234.5", kNumberField, "Windows #", Value::number(-1234.5)},
          {"(3)", kNumberField, "Windows #", Value::number(-3)},
          {"3-", kNumberField, "Windows #", Value::number(-3)},
          {"$1,234.50", kMoneyField, "Windows $", Value::number(1234.5)},
          {"1234.50", kMoneyField, "Windows $", Value::number(1234.5)},
          {"-$5.00", kMoneyField, "Windows $", Value::number(-5)},
          {"$-5", kMoneyField, "Windows $", Value::number(-5)},
          {"($5.00)", kMoneyField, "Windows $", Value::number(-5)},
          {"$ 5", kMoneyField, "", Value::number(5)},
          {"7", kShortField, "Integer", Value::integer(7)},
          {"-3", kShortField, "Integer", Value::integer(-3)},
          {"32,767", kShortField, "Integer", Value::integer(32767)},
          {"-32768", kShortField, "Integer", Value::integer(-32768)},
      },
      RegionalSettings::fixedForScripts());
  // The separators swap roles with the settings: "1.234,5" is 1234.5 here but is refused under the
  // fixed settings. A leading minus is still read, although these settings show money with the
  // minus last.
  expectStores(
      {
          {"1.234,5", kNumberField, "Windows #", Value::number(1234.5)},
          {"1234,5 €", kMoneyField, "Windows $", Value::number(1234.5)},
          {"1.234,50 €-", kMoneyField, "Windows $", Value::number(-1234.5)},
          {"-1234", kMoneyField, "Windows $", Value::number(-1234)},
      },
      continentalSettings());
}

// Day and month may have one digit, and "-", "/" or "." may separate the parts. Spaces around the
// input are dropped for text too, and input of nothing but spaces stores a blank in every type
// tried here.
TEST(ParseTypedTest, ReadsDatesTextAndBlanks) {
  expectStores(
      {
          {"22-12-2026", kDateField, "standard", day(2026, 12, 22)},
          {"2-1-2026", kDateField, "standard", day(2026, 1, 2)},
          {"22/12/2026", kDateField, "standard", day(2026, 12, 22)},
          {" 22.12.2026 ", kDateField, "", day(2026, 12, 22)},
          {"29-02-2024", kDateField, "standard", day(2024, 2, 29)},
          {"01-01-0001", kDateField, "standard", day(1, 1, 1)},
          {"  Acme Ltd  ", kText40, "", Value::text("Acme Ltd")},
          {std::string(40, 'x'), kText40, "", Value::text(std::string(40, 'x'))},
          {std::string(20, 'x') + std::string(20, 'x'), kText40, "",
           Value::text(std::string(40, 'x'))},
          {"", kMoneyField, "Windows $", Value::blank()},
          {"   ", kShortField, "Integer", Value::blank()},
          {" ", kDateField, "standard", Value::blank()},
          {"  ", kText40, "", Value::blank()},
      },
      RegionalSettings::fixedForScripts());
}

// Two codes are kept apart. kBadValue means the text does not read as a value of the field's type,
// such as badly grouped "12,34", mixed separators in "22-12/2026" or a two-digit year.
// kValueDoesNotFit means it reads well but cannot be held as typed: 40000 exceeds a short, and
// 99999999999999999 would become 100000000000000000 in a double. A fraction in a short field,
// "7.5", counts as kBadValue.
TEST(ParseTypedTest, RefusesWhatCannotBeStoredAndNamesTheField) {
  struct Case {
    std::string typed;
    FieldType type;
    int code;
  };
  const Case cases[] = {
      {"12x", kMoneyField, kBadValue},
      {"x12", kNumberField, kBadValue},
      {"1,2,3", kNumberField, kBadValue},
      {"12,34", kNumberField, kBadValue},
      {"1234,567", kNumberField, kBadValue},
      {"1,2345", kNumberField, kBadValue},
      {",123", kNumberField, kBadValue},
      {"1.2.3", kNumberField, kBadValue},
      {"1.234,5", kNumberField, kBadValue},
      {"1e5", kNumberField, kBadValue},
      {"inf", kNumberField, kBadValue},
      {"nan", kMoneyField, kBadValue},
      {".", kNumberField, kBadValue},
      {"-", kNumberField, kBadValue},
      {"--5", kNumberField, kBadValue},
      {"(-5)", kMoneyField, kBadValue},
      {"-5-", kNumberField, kBadValue},
      {"$", kMoneyField, kBadValue},
      {"$$5", kMoneyField, kBadValue},
      {"$5", kNumberField, kBadValue},
      {"5 5", kNumberField, kBadValue},
      {"1" + std::string(400, '0'), kNumberField, kValueDoesNotFit},
      {"-1" + std::string(400, '0'), kMoneyField, kValueDoesNotFit},
      {"40000", kShortField, kValueDoesNotFit},
      {"-32769", kShortField, kValueDoesNotFit},
      {"7.5", kShortField, kBadValue},
      {"31-02-2026", kDateField, kBadValue},
      {"29-02-2026", kDateField, kBadValue},
      {"00-01-2026", kDateField, kBadValue},
      {"01-13-2026", kDateField, kBadValue},
      {"01-01-0000", kDateField, kBadValue},
      {"22-12-26", kDateField, kBadValue},
      {"22-12/2026", kDateField, kBadValue},
      {"2026-12-22", kDateField, kBadValue},
      {"22-12-20266", kDateField, kBadValue},
      {"22 12 2026", kDateField, kBadValue},
      {"22-12-2026x", kDateField, kBadValue},
      {"today", kDateField, kBadValue},
      {std::string(41, 'x'), kText40, kValueDoesNotFit},
      // Stored as another number than the one typed, or with a fraction of a cent never shown.
      {"99999999999999999999", kMoneyField, kValueDoesNotFit},
      {"99999999999999999", kNumberField, kValueDoesNotFit},
      {"0.1000000000000000001", kNumberField, kValueDoesNotFit},
      {"12.345", kMoneyField, kValueDoesNotFit},
      {"$1.005", kMoneyField, kValueDoesNotFit},
  };
  for (const Case& c : cases) {
    Value out = Value::text("untouched");
    const Status status = parseTyped(c.typed, c.type, DisplayFormat::asStored(),
                                     RegionalSettings::fixedForScripts(), "Amount", out);
    EXPECT_EQ(status.code(), c.code) << '"' << c.typed << "\" as " << typeCode(c.type);
    EXPECT_NE(status.message().find("Amount"), std::string::npos) << status.message();
    // A refused entry must leave the caller's value as it was.
    EXPECT_EQ(out, Value::text("untouched")) << c.typed;
  }
  Value out;
  EXPECT_EQ(parseTyped("12x", kMoneyField, named("Windows $"), RegionalSettings::fixedForScripts(),
                       "Amount", out)
                .message(),
            "Field Amount: \"12x\" is not a number");
  EXPECT_EQ(parseTyped("12.345", kMoneyField, named("Windows $"),
                       RegionalSettings::fixedForScripts(), "Amount", out)
                .message(),
            "Field Amount: \"12.345\" has more decimals than the currency's 2");
  EXPECT_EQ(parseTyped(std::string(20, '9'), kMoneyField, named("Windows $"),
                       RegionalSettings::fixedForScripts(), "Amount", out)
                .message(),
            "Field Amount: \"99999999999999999999\" has more digits than can be stored exactly");
}

// What counts is whether the value survives, not how many digits were typed. "12.340" passes in
// money because its third decimal is zero, whereas "12.345" is refused. 100000000000000000000 is
// exact as a double, so its 21 digits are accepted while twenty nines are not.
TEST(ParseTypedTest, KeepsEveryDigitTypedThatTheFieldCanHold) {
  expectStores(
      {
          {"12.340", kMoneyField, "Windows $", Value::number(12.34)},
          {"$0.10", kMoneyField, "Windows $", Value::number(0.1)},
          {"999999999999999", kMoneyField, "Windows $", Value::number(999999999999999)},
          {"9007199254740992", kNumberField, "Windows #", Value::number(9007199254740992.0)},
          {"0.30000000000000004", kNumberField, "", Value::number(0.1 + 0.2)},
          {"100000000000000000000", kNumberField, "", Value::number(1e20)},
      },
      RegionalSettings::fixedForScripts());
  // The limit on decimals follows the settings rather than a fixed two: with a currency of whole
  // units, "1.5" no longer fits.
  RegionalSettings wholeUnits = RegionalSettings::fixedForScripts();
  wholeUnits.currencyDecimals = 0;
  expectStores({{"1,500", kMoneyField, "Windows $", Value::number(1500)}}, wholeUnits);
  Value out;
  EXPECT_EQ(parseTyped("1.5", kMoneyField, named("Windows $"), wholeUnits, "Amount", out).code(),
            kValueDoesNotFit);
}

// What a field shows reads back to the value it shows, in each of the settings.
TEST(DisplayFormatRoundTripTest, TypingWhatIsShownGivesTheSameValue) {
  struct Shown {
    Value value;
    FieldType type;
    std::string_view format;
  };
  std::vector<Shown> shown;
  // These values need no more than two decimals, so showing them loses nothing. A value like 0.125
  // would show as "0.12" and could not read back.
  for (double d : {0.0, 2.0, -2.0, 0.01, -0.5, 1234.5, -1234.5, 999999.99, 1e9 + 0.25, 1e15}) {
    shown.push_back({Value::number(d), kNumberField, "Windows #"});
    shown.push_back({Value::number(d), kMoneyField, "Windows $"});
  }
  // As stored, a number shows every digit it has, so any value reads back.
  for (double d : {0.1 + 0.2, -123.456789, 1e-300, 1.7976931348623157e308, 5e-324}) {
    shown.push_back({Value::number(d), kNumberField, ""});
  }
  // Under "Windows #" the integer 7 shows as "7.00", so a short field has to accept a fraction of
  // zeros and still return an integer.
  for (int n : {0, 7, -3, 1000, 32767, -32768}) {
    shown.push_back({Value::integer(n), kShortField, "Integer"});
    shown.push_back({Value::integer(n), kShortField, "Windows #"});
  }
  for (const Value& date : {day(1, 1, 1), day(2026, 12, 22), day(2024, 2, 29), day(9999, 12, 31)}) {
    shown.push_back({date, kDateField, "standard"});
  }
  for (const Value& v : {Value::text("Acme Ltd"), Value::text("1,2,3"), Value::blank()}) {
    shown.push_back({v, kText40, ""});
  }
  // Format and parse have to share one settings object, because the same text can mean something
  // else, or nothing, under another.
  for (const RegionalSettings& settings :
       {RegionalSettings::fixedForScripts(), continentalSettings(), accountingSettings()}) {
    for (const Shown& s : shown) {
      const std::string text = formatValue(s.value, s.type, named(s.format), settings);
      Value back;
      const Status status = parseTyped(text, s.type, named(s.format), settings, "Field", back);
      EXPECT_TRUE(status.isOk()) << '"' << text << "\": " << status.message();
      EXPECT_EQ(back, s.value) << '"' << text << '"';
    }
  }
}

// Times are minutes since midnight. The twelve-hour clock shows hour 0 as 12 AM and noon as 12 PM,
// and leaves the hour unpadded: 9 * 60 + 5 = 545 gives "9:05 AM". The 24-hour clock pads it, as in
// "07.30".
TEST(DisplayFormatTest, TimesOfDayShowOnTheSettingsClock) {
  RegionalSettings twelve = RegionalSettings::fixedForScripts();
  twelve.twelveHourClock = true;
  RegionalSettings dotted = RegionalSettings::fixedForScripts();
  dotted.timeSeparator = ".";
  struct Case {
    int minutes;
    // Held by reference, so the settings objects must outlive the table of cases.
    const RegionalSettings& settings;
    const char* shown;
  };
  const RegionalSettings fixed = RegionalSettings::fixedForScripts();
  const Case cases[] = {
      {0, fixed, "00:00"},
      {14 * 60 + 2, fixed, "14:02"},
      {23 * 60 + 59, fixed, "23:59"},
      {0, twelve, "12:00 AM"},
      {9 * 60 + 5, twelve, "9:05 AM"},
      {12 * 60, twelve, "12:00 PM"},
      {14 * 60 + 2, twelve, "2:02 PM"},
      {7 * 60 + 30, dotted, "07.30"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatTimeOfDay(c.minutes, c.settings), c.shown) << c.minutes;
}

}  // namespace
}  // namespace host::form
