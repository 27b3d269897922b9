#pragma once
// How a field shows its value and how the text a user types into it is read: the form's named
// display formats, and the regional number and currency settings that two of them follow.

#include <optional>
#include <string>
#include <string_view>

#include "host/status.h"
#include "host/value.h"

namespace host::form {

enum class CurrencyPlacement {
  kPrefix,  // $1,234.50
  kSuffix,  // 1.234,50 €
};

// Where the minus of a negative number or amount goes.
enum class NegativeForm {
  kSignFirst,    // -1,234.50   -$1,234.50   -1.234,50 €
  kSignLast,     // 1,234.50-   $1,234.50-
  kParentheses,  // (1,234.50)  ($1,234.50)
};

// The user's regional number and currency settings. A plain value: copy it into each form that
// uses it; nothing here is shared between threads or read from global state.
struct RegionalSettings {
  std::string decimalPoint = ".";
  std::string thousandsSeparator = ",";  // digits are grouped in threes; "" for no grouping
  int numberDecimals = 2;                // 0 to 20
  int currencyDecimals = 2;              // 0 to 20
  std::string currencySymbol = "$";
  CurrencyPlacement currencyPlacement = CurrencyPlacement::kPrefix;
  bool spaceBetweenSymbolAndAmount = false;
  NegativeForm negativeNumber = NegativeForm::kSignFirst;
  NegativeForm negativeMoney = NegativeForm::kSignFirst;
  // Times of day: hours and minutes with `timeSeparator` between, on a 24-hour clock ("14:02")
  // or a 12-hour one with the morning's and the afternoon's marks ("2:02 PM").
  bool twelveHourClock = false;
  std::string timeSeparator = ":";
  std::string amText = "AM";
  std::string pmText = "PM";

  // The settings scripts run with: 1,234.50 and $1,234.50, negatives -1,234.50 and -$1,234.50.
  static RegionalSettings fixedForScripts() { return {}; }

  // The settings of the locale that the environment names for LC_NUMERIC, LC_MONETARY and
  // LC_TIME (LC_ALL, then the category, then LANG), read without touching the process's or the
  // calling thread's current locale; safe to call from several threads. What the locale leaves
  // empty (the "C" locale has no currency symbol, no thousands separator and no currency decimals)
  // and a locale that is not installed give the fixed settings' value. Approximations: digits
  // are always grouped in threes, numbers always show two decimals and a plain leading minus (a
  // locale gives neither), and a minus that the locale puts next to the currency symbol goes
  // first (prefix symbol) or last (suffix symbol).
  static RegionalSettings fromSystemLocale();
  // The same for the locale `name` ("de_DE.UTF-8"), whatever the environment names; "" for the
  // environment's.
  static RegionalSettings fromLocale(const std::string& name);

  friend bool operator==(const RegionalSettings&, const RegionalSettings&) = default;
};

enum class DisplayFormatKind {
  kAsStored,        // text as is, numbers in plain digits, dates DD-MM-YYYY
  kInteger,         // "Integer": a whole number, 7 or -3
  kRegionalNumber,  // "Windows #": 1,234.50 in the regional number settings
  kRegionalMoney,   // "Windows $": $1,234.50 in the regional currency settings
  kStandardDate,    // "standard": DD-MM-YYYY
};

class DisplayFormat {
 public:
  static DisplayFormat asStored() { return DisplayFormat(DisplayFormatKind::kAsStored); }

  // Accepts a format's name ("Windows $"), its stored specification, which carries the name in
  // "N(...)" ("N(Windows $),W.$,E$WNWDWLWPW,S+W-W"), or "" for text as stored. Names are
  // matched exactly; what follows the name in a specification is not read, since the name alone
  // says how the format shows a value. Null for any other name.
  static std::optional<DisplayFormat> fromSpecification(std::string_view spec);

  DisplayFormatKind kind() const { return kind_; }
  // "Integer", "Windows #", "Windows $", "standard"; "" for as stored.
  std::string_view name() const;

  friend bool operator==(const DisplayFormat&, const DisplayFormat&) = default;

 private:
  explicit DisplayFormat(DisplayFormatKind kind) : kind_(kind) {}
  DisplayFormatKind kind_;
};

// The text a field of `type` shows for `value`. A blank value shows as "".
//
// A format applies only to the field types it suits: the three number formats to short, number
// and money fields, the standard date format to date fields. A field of another type (a date
// field given "Windows #", a text field given "Integer") shows as stored, and so does a value that
// is not of its field's kind. As stored, text shows as is, a whole number in digits, a number in
// the shortest digits that read back to the same value (regional decimal point, no grouping),
// and a date as DD-MM-YYYY.
//
// The number formats round what they show to their decimals (Integer to a whole number, half
// away from zero); the value itself is never rounded, so only values with no more decimals than
// the format shows read back exactly from their text. A rounded zero shows without a minus.
std::string formatValue(const Value& value, const FieldType& type, const DisplayFormat& format,
                        const RegionalSettings& settings);

// A time of day, `minutes` after midnight (0 to 1439), as the settings' clock shows it.
std::string formatTimeOfDay(int minutes, const RegionalSettings& settings);

// Reads `text`, typed into a field of `type` shown with `format`, into `out` as the field stores
// it. On failure `out` is untouched and the status names `fieldName`.
//
// Surrounding spaces are ignored everywhere, in text fields too; text that is empty or all spaces
// gives a blank value.
//
// Numbers (short, number and money fields) are read in `settings`: an optional thousands
// separator between groups of three digits (1,234.5 or 1234.5; 1,2,3 and 12,34 are refused), the
// decimal point, and decimals, all kept. A negative is written with a minus first
// or last or in parentheses, whatever form the settings show: -5, 5-, (5). A money field, or any
// number field shown with "Windows $", also takes the currency symbol before or after the number,
// with the minus on either side of it: -$5.00, $-5.00, ($5.00). Exponents, a second minus or
// anything else is refused with kBadValue; a number too large (or too small) for a double, or
// with more digits than a double holds exactly (it would be stored as another number), with
// kValueDoesNotFit; a money field refuses more decimals than the currency has (kValueDoesNotFit;
// zeros at the end do not count); a short field refuses decimals (kBadValue) and numbers outside
// -32768 to 32767 (kValueDoesNotFit).
//
// Dates are written day, month, four-digit year, separated by '-', '/' or '.' used the same way
// twice: 22-12-2026, 2/1/2026, 22.12.2026. A two-digit year is refused (kBadValue) rather than
// guessed at, as is a day that does not exist (31-02-2026) or a year outside 1 to 9999.
//
// Text longer than an alphanumeric field's size is refused with kValueDoesNotFit.
[[nodiscard]] Status parseTyped(std::string_view text, const FieldType& type,
                                const DisplayFormat& format, const RegionalSettings& settings,
                                std::string_view fieldName, Value& out);

}  // namespace host::form
