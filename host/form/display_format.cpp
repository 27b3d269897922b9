/*
 * Turns field values into the text shown and typed text back into values, both by the same
 * RegionalSettings. fromLocale() builds those settings from a private locale object over fixed
 * defaults. formatValue() picks a format that suits the field's type, writes plain ASCII digits
 * and only then puts in separators, sign and currency symbol. parseTyped() goes the other way: it
 * strips sign and symbol, reduces the digits to ASCII, and refuses with a message what can't be
 * read or stored exactly.
 */
#include "host/form/display_format.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <utility>

namespace host::form {
namespace {

// A locale object of our own, so that reading the user's settings never changes the process's
// or the thread's locale.
class OwnedLocale {
 public:
  // Starts as the "C" locale, so a category that adopt() can't load still has a value to read.
  OwnedLocale() : locale_(newlocale(LC_ALL_MASK, "C", locale_t{})) {}
  ~OwnedLocale() {
    if (locale_ != locale_t{}) freelocale(locale_);
  }
  OwnedLocale(const OwnedLocale&) = delete;
  OwnedLocale& operator=(const OwnedLocale&) = delete;

  bool valid() const { return locale_ != locale_t{}; }
  // Takes the categories in `mask` from the locale `name` ("" for the one the environment
  // names); keeps the current ones if it is not installed.
  void adopt(int mask, const std::string& name) {
    // On success newlocale takes over the old object, which must then not be freed here; on
    // failure it leaves the old one as it was, still owned by locale_.
    if (locale_t adopted = newlocale(mask, name.c_str(), locale_)) locale_ = adopted;
  }
  // Copies the text, because the C library may overwrite or free its buffer on a later call or
  // once the locale changes.
  std::string text(nl_item item) const { return nl_langinfo_l(item, locale_); }
  // Items such as FRAC_DIGITS are one byte; CHAR_MAX means the locale does not say.
  int byte(nl_item item) const { return static_cast<unsigned char>(*nl_langinfo_l(item, locale_)); }

 private:
  locale_t locale_;
};

// Maps the locale's N_SIGN_POSN. Positions 3 and 4 put the sign right before or after the symbol;
// since withNegativeForm() only adds signs outside the whole amount, both become a sign on the
// symbol's side: "-$5", or "5 kr-". A locale that doesn't say falls to the default, sign first.
NegativeForm moneyNegativeForm(int signPosition, CurrencyPlacement placement) {
  switch (signPosition) {
    case 0:
      return NegativeForm::kParentheses;
    case 1:
      return NegativeForm::kSignFirst;
    case 2:
      return NegativeForm::kSignLast;
    case 3:
    case 4:
      return placement == CurrencyPlacement::kPrefix ? NegativeForm::kSignFirst
                                                     : NegativeForm::kSignLast;
    default:
      return NegativeForm::kSignFirst;
  }
}

// fixedDigits() counts on this bound: 309 digits, a point and 20 decimals make 330 characters,
// within its buffer of 400. Raising it means checking that buffer too.
constexpr int kMaxDecimals = 20;

// Read in both directions: fromSpecification() looks up the kind by name and name() the name by
// kind, so both columns must stay free of duplicates.
constexpr std::pair<std::string_view, DisplayFormatKind> kNamedFormats[] = {
    {"Integer", DisplayFormatKind::kInteger},
    {"Windows #", DisplayFormatKind::kRegionalNumber},
    {"Windows $", DisplayFormatKind::kRegionalMoney},
    {"standard", DisplayFormatKind::kStandardDate},
};

bool isNumberField(const FieldType& type) {
  return type.kind == FieldKind::kShort || type.kind == FieldKind::kNumber ||
         type.kind == FieldKind::kMoney;
}

// The format a field of `type` really uses: one that does not suit the type is ignored.
DisplayFormatKind effectiveKind(const DisplayFormat& format, const FieldType& type) {
  switch (format.kind()) {
    case DisplayFormatKind::kInteger:
    case DisplayFormatKind::kRegionalNumber:
    case DisplayFormatKind::kRegionalMoney:
      return isNumberField(type) ? format.kind() : DisplayFormatKind::kAsStored;
    case DisplayFormatKind::kStandardDate:
      return type.kind == FieldKind::kDate ? format.kind() : DisplayFormatKind::kAsStored;
    case DisplayFormatKind::kAsStored:
      return DisplayFormatKind::kAsStored;
  }
  return DisplayFormatKind::kAsStored;
}

// Tells whether rounding left nothing of the number, in which case the callers drop the minus
// sign: -0.001 with two decimals gives "0.00", not "-0.00".
bool allZeros(std::string_view digits) { return digits.find_first_not_of("0.") == digits.npos; }

// `magnitude` in fixed notation with `decimals` digits after the point, or the shortest digits
// that read back exactly when `decimals` is null. Room for the 309 digits of the largest double
// and for the 20 decimals at most or the some 330 digits of the smallest.
std::string fixedDigits(double magnitude, std::optional<int> decimals) {
  // The result's error code isn't looked at, so the buffer must hold the longest output. Callers
  // pass finite magnitudes without a sign.
  std::array<char, 400> buffer;
  const auto result =
      decimals ? std::to_chars(buffer.begin(), buffer.end(), magnitude, std::chars_format::fixed,
                               *decimals)
               : std::to_chars(buffer.begin(), buffer.end(), magnitude, std::chars_format::fixed);
  return std::string(buffer.begin(), result.ptr);
}

// "1234567.5" as "1,234,567.5" in the settings' separators.
std::string regionalDigits(std::string_view ascii, const RegionalSettings& settings, bool grouped) {
  // Without a point, find() gives npos and min() makes the whole text the integer part.
  const std::size_t point = std::min(ascii.find('.'), ascii.size());
  std::string out;
  for (std::size_t i = 0; i < point; ++i) {
    // A separator goes before each digit that has a multiple of three digits from itself to the
    // point. In "1234567.5" the point is at 7, so they go before indexes 1 and 4: "1,234,567.5".
    if (grouped && i > 0 && (point - i) % 3 == 0) out += settings.thousandsSeparator;
    out += ascii[i];
  }
  if (point < ascii.size()) {
    out += settings.decimalPoint;
    out += ascii.substr(point + 1);
  }
  return out;
}

std::string withNegativeForm(std::string body, bool negative, NegativeForm form) {
  if (!negative) return body;
  switch (form) {
    case NegativeForm::kSignFirst:
      return "-" + body;
    case NegativeForm::kSignLast:
      return body + "-";
    case NegativeForm::kParentheses:
      return "(" + body + ")";
  }
  return "-" + body;
}

// Ungrouped, with the shortest digits that read back exactly and the settings' decimal point. The
// sign is added apart, so that negative zero shows as "0".
std::string plainNumber(double d, const RegionalSettings& settings) {
  if (!std::isfinite(d)) return Value::number(d).toString();
  const std::string digits = fixedDigits(std::fabs(d), std::nullopt);
  const bool negative = std::signbit(d) && !allZeros(digits);
  return (negative ? "-" : "") + regionalDigits(digits, settings, false);
}

std::string regionalNumber(double d, DisplayFormatKind kind, const RegionalSettings& settings) {
  if (!std::isfinite(d)) return plainNumber(d, settings);
  if (kind == DisplayFormatKind::kInteger) {
    // Rounds before formatting so that halves go away from zero: 2.5 becomes "3", where to_chars
    // with no decimals would give "2". The sign is decided on the rounded digits, so -0.4 shows as
    // "0".
    const std::string digits = fixedDigits(std::round(std::fabs(d)), 0);
    return (std::signbit(d) && !allZeros(digits) ? "-" : "") + digits;
  }
  const bool money = kind == DisplayFormatKind::kRegionalMoney;
  const int decimals =
      std::clamp(money ? settings.currencyDecimals : settings.numberDecimals, 0, kMaxDecimals);
  const std::string digits = fixedDigits(std::fabs(d), decimals);
  const bool negative = std::signbit(d) && !allZeros(digits);
  std::string body = regionalDigits(digits, settings, true);
  if (!money) return withNegativeForm(std::move(body), negative, settings.negativeNumber);
  const std::string space = settings.spaceBetweenSymbolAndAmount ? " " : "";
  body = settings.currencyPlacement == CurrencyPlacement::kPrefix
             ? settings.currencySymbol + space + body
             : body + space + settings.currencySymbol;
  // The symbol is already part of the body, so the sign or parentheses enclose it: -1234.5 with a
  // "$" prefix, two decimals and parentheses gives "($1,234.50)".
  return withNegativeForm(std::move(body), negative, settings.negativeMoney);
}

// ---- Reading typed text ----

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == text.npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool consumePrefix(std::string_view& text, std::string_view prefix) {
  // An empty prefix must count as not found. Otherwise, with no thousands separator, asciiDigits()
  // would see one after the "12" of a plain "12", miss the three digits due after it and refuse
  // the number.
  if (prefix.empty() || !text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

bool consumeSuffix(std::string_view& text, std::string_view suffix) {
  if (suffix.empty() || !text.ends_with(suffix)) return false;
  text.remove_suffix(suffix.size());
  return true;
}

std::size_t countDigits(std::string_view text) {
  return std::min(text.find_first_not_of("0123456789"), text.size());
}

// Digits of `body` as "1234.5", dropping thousands separators, which must sit between groups of
// three; null for anything else.
std::optional<std::string> asciiDigits(std::string_view body, const RegionalSettings& settings) {
  // When both separators are the same text it is taken as the decimal point, and grouping isn't
  // accepted at all.
  const std::string_view separator = settings.thousandsSeparator != settings.decimalPoint
                                         ? std::string_view(settings.thousandsSeparator)
                                         : std::string_view();
  std::string out(body.substr(0, countDigits(body)));
  body.remove_prefix(out.size());
  // Grouping is tried only after one to three leading digits. "1,234.5" gives "1234.5"; in
  // "1234,567" the comma is left over and the check at the end refuses it. With a decimal comma
  // and "." for thousands, "1.5" is refused too, rather than read as 15.
  if (!out.empty() && out.size() <= 3) {
    while (consumePrefix(body, separator)) {
      if (countDigits(body) != 3) return std::nullopt;
      out += body.substr(0, 3);
      body.remove_prefix(3);
    }
  }
  const bool hasIntegerPart = !out.empty();
  // Digits may be absent on one side of the point but not on both: ".5" becomes "0.5", "5."
  // becomes "5", and "." alone is refused.
  if (consumePrefix(body, settings.decimalPoint)) {
    const std::size_t decimals = countDigits(body);
    if (!hasIntegerPart && decimals == 0) return std::nullopt;
    if (!hasIntegerPart) out = "0";
    if (decimals > 0) out += '.';
    out += body.substr(0, decimals);
    body.remove_prefix(decimals);
  }
  if (out.empty() || !body.empty()) return std::nullopt;
  return out;
}

// "1234.5" without the zeros that do not change its value: "001.50" and "1.5" give "1.5".
std::string significantDigits(std::string_view digits) {
  std::string out(digits);
  if (out.find('.') != out.npos) {
    out.erase(out.find_last_not_of('0') + 1);
    if (out.ends_with('.')) out.pop_back();
  }
  // Stops short of the last character, so "000" gives "0" rather than nothing. "0.5" becomes ".5",
  // which does no harm as readNumber() passes both texts it compares through here.
  out.erase(0, std::min(out.find_first_not_of('0'), out.size() - 1));
  return out;
}

// The fewest fixed-point digits that read back as `d` ("100000000000000000000" for 1e20).
std::string shortestFixed(double d) {
  char buf[400];
  const auto result = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, result.ptr);
}

// Decimals that change the value: "1.50" has one.
int decimalCount(std::string_view digits) {
  const std::string significant = significantDigits(digits);
  const std::size_t point = significant.find('.');
  return point == significant.npos ? 0 : static_cast<int>(significant.size() - point - 1);
}

Status refuse(int code, std::string_view fieldName, std::string_view text, std::string_view why) {
  return Status::error(code, "Field " + std::string(fieldName) + ": \"" + std::string(text) +
                                 "\" " + std::string(why));
}

// Strips the minus signs, parentheses and (when `withSymbol`) the currency symbol around the
// digits, then reads them. `decimals` is how many decimals the number has, trailing zeros not
// counted. `decimals` is how many decimals the number has, trailing zeros not counted.
Status readNumber(std::string_view text, bool withSymbol, const RegionalSettings& settings,
                  std::string_view fieldName, double& out, int& decimals) {
  std::string_view body = text;
  int minusSigns = 0;
  // Parentheses count as one minus sign, so "(-5)" has two and is refused below. They are looked
  // for only around the whole text, before anything else is stripped.
  if (body.starts_with('(') && body.ends_with(')')) {
    body = body.substr(1, body.size() - 2);
    ++minusSigns;
  }
  const std::string_view symbol = withSymbol ? settings.currencySymbol : std::string_view();
  bool symbolSeen = false;
  // Peels signs and symbol from both ends in whatever order they come, trimming between steps: "-$
  // 5", "$-5" and "5 $-" all leave "5". The symbol is taken once at most; minus signs are all
  // taken and counted, and more than one is refused.
  while (true) {
    body = trimmed(body);
    if (consumePrefix(body, "-") || consumeSuffix(body, "-")) {
      ++minusSigns;
    } else if (!symbolSeen && (consumePrefix(body, symbol) || consumeSuffix(body, symbol))) {
      symbolSeen = true;
    } else {
      break;
    }
  }
  const std::optional<std::string> digits = asciiDigits(body, settings);
  if (!digits || minusSigns > 1) return refuse(kBadValue, fieldName, text, "is not a number");
  double magnitude = 0;
  const auto result = std::from_chars(digits->data(), digits->data() + digits->size(), magnitude,
                                      std::chars_format::fixed);
  // from_chars reports both overflow and underflow this way, hence the two-sided message.
  if (result.ec == std::errc::result_out_of_range) {
    return refuse(kValueDoesNotFit, fieldName, text, "is too large or too small to be stored");
  }
  if (result.ec != std::errc() || result.ptr != digits->data() + digits->size()) {
    return refuse(kBadValue, fieldName, text, "is not a number");
  }
  // A number is stored in 8 bytes: one with more digits than they hold exactly (twenty nines)
  // would be stored, and shown afterwards, as another number.
  if (significantDigits(*digits) != significantDigits(shortestFixed(magnitude))) {
    return refuse(kValueDoesNotFit, fieldName, text, "has more digits than can be stored exactly");
  }
  out = minusSigns > 0 ? -magnitude : magnitude;
  decimals = decimalCount(*digits);
  return Status::ok();
}

// Expects day, month and year in that order, with the same separator ('-', '/' or '.') in both
// places. The text must already be trimmed.
Status readDate(std::string_view text, std::string_view fieldName, Value& out) {
  const std::string_view day = text.substr(0, countDigits(text));
  const char separator = day.size() < text.size() ? text[day.size()] : '\0';
  const auto badlyWritten = [&] {
    return refuse(kBadValue, fieldName, text, "is not a date written DD-MM-YYYY");
  };
  if (separator != '-' && separator != '/' && separator != '.') return badlyWritten();
  // Within range because a separator was found at day.size(). The test on the month's length
  // guards the index into rest in the same way.
  std::string_view rest = text.substr(day.size() + 1);
  const std::string_view month = rest.substr(0, countDigits(rest));
  if (month.size() >= rest.size() || rest[month.size()] != separator) return badlyWritten();
  const std::string_view year = rest.substr(month.size() + 1);
  if (day.empty() || day.size() > 2 || month.empty() || month.size() > 2 ||
      countDigits(year) != year.size()) {
    return badlyWritten();
  }
  // Gets a message of its own, so the user learns that the century is what is lacking.
  if (year.size() == 2) {
    return refuse(kBadValue, fieldName, text, "has a two-digit year; write all four digits");
  }
  if (year.size() != 4) return badlyWritten();
  // The length checks above leave one to four digits, so the conversion can neither fail nor
  // overflow.
  const auto number = [](std::string_view digits) {
    int n = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return n;
  };
  const std::optional<Date> date = Date::fromYmd(number(year), number(month), number(day));
  if (!date) return refuse(kBadValue, fieldName, text, "is not a date that exists");
  out = Value::date(*date);
  return Status::ok();
}

}  // namespace

RegionalSettings RegionalSettings::fromSystemLocale() { return fromLocale(""); }

RegionalSettings RegionalSettings::fromLocale(const std::string& name) {
  // These defaults stay for whatever the locale leaves unsaid, or for all of it when no locale
  // object can be made.
  RegionalSettings settings = fixedForScripts();
  OwnedLocale locale;
  if (!locale.valid()) return settings;
  locale.adopt(LC_NUMERIC_MASK, name);
  locale.adopt(LC_MONETARY_MASK, name);

  if (std::string point = locale.text(RADIXCHAR); !point.empty()) settings.decimalPoint = point;
  // Needs decimalPoint to be set already. A separator equal to it would make typed numbers
  // ambiguous.
  const auto usableSeparator = [&](const std::string& s) {
    return !s.empty() && s != settings.decimalPoint;
  };
  // Tries the numeric separator, then the monetary one. If neither is usable, a decimal comma
  // implies "." for thousands; otherwise the default stays.
  if (std::string sep = locale.text(THOUSEP); usableSeparator(sep)) {
    settings.thousandsSeparator = sep;
  } else if (std::string monSep = locale.text(MON_THOUSANDS_SEP); usableSeparator(monSep)) {
    settings.thousandsSeparator = monSep;
  } else if (settings.decimalPoint == ",") {
    settings.thousandsSeparator = ".";
  }
  // An unspecified count reads as CHAR_MAX, far above kMaxDecimals, so this test also keeps the
  // default in that case.
  if (const int digits = locale.byte(FRAC_DIGITS); digits <= kMaxDecimals) {
    settings.currencyDecimals = digits;
  }
  if (std::string symbol = locale.text(CURRENCY_SYMBOL); !symbol.empty()) {
    settings.currencySymbol = symbol;
  }
  if (locale.byte(P_CS_PRECEDES) == 0) settings.currencyPlacement = CurrencyPlacement::kSuffix;
  settings.spaceBetweenSymbolAndAmount = locale.byte(P_SEP_BY_SPACE) == 1;
  // Must follow the placement line, since positions 3 and 4 depend on it.
  settings.negativeMoney = moneyNegativeForm(locale.byte(N_SIGN_POSN), settings.currencyPlacement);

  // The locale's time format says which clock it uses ("%I" or "%r" for the 12-hour one) and
  // what stands between the hours and the minutes.
  locale.adopt(LC_TIME_MASK, name);
  const std::string timeFormat = locale.text(T_FMT);
  settings.twelveHourClock = timeFormat.find("%I") != std::string::npos ||
                             timeFormat.find("%l") != std::string::npos ||
                             timeFormat.find("%r") != std::string::npos;
  // Takes the character after the hour's letter: "%H.%M.%S" gives ".". Formats such as "%T" or
  // "%r" name no hour by itself, so the default separator stays.
  if (const std::size_t hour = timeFormat.find_first_of("HIkl");
      hour != std::string::npos && hour + 1 < timeFormat.size() && timeFormat[hour + 1] != '%')
    settings.timeSeparator = timeFormat.substr(hour + 1, 1);
  // Locales with a 24-hour clock often leave these texts empty; the defaults then stay.
  if (std::string am = locale.text(AM_STR); !am.empty()) settings.amText = am;
  if (std::string pm = locale.text(PM_STR); !pm.empty()) settings.pmText = pm;
  return settings;
}

// Takes minutes since midnight, and the hour wraps at 24, so 1440 shows as midnight. On the
// 12-hour clock hours 0 and 12 both show as 12: 0 is 12:00 with amText, 780 is 1:00 with pmText.
std::string formatTimeOfDay(int minutes, const RegionalSettings& settings) {
  const int hour = minutes / 60 % 24;
  std::string mm = std::to_string(minutes % 60);
  if (mm.size() < 2) mm.insert(0, "0");
  if (!settings.twelveHourClock) {
    std::string hh = std::to_string(hour);
    if (hh.size() < 2) hh.insert(0, "0");
    return hh + settings.timeSeparator + mm;
  }
  const int shown = hour % 12 == 0 ? 12 : hour % 12;
  return std::to_string(shown) + settings.timeSeparator + mm + " " +
         (hour < 12 ? settings.amText : settings.pmText);
}

// Accepts a bare name or one wrapped as "N(Integer)". An empty specification means as stored; an
// unknown name or an unclosed parenthesis gives null, so the caller can tell a bad one from none.
std::optional<DisplayFormat> DisplayFormat::fromSpecification(std::string_view spec) {
  if (spec.empty()) return asStored();
  std::string_view name = spec;
  if (spec.starts_with("N(")) {
    const std::size_t close = spec.find(')');
    if (close == spec.npos) return std::nullopt;
    name = spec.substr(2, close - 2);
  }
  for (const auto& [known, kind] : kNamedFormats) {
    if (name == known) return DisplayFormat(kind);
  }
  return std::nullopt;
}

std::string_view DisplayFormat::name() const {
  for (const auto& [known, kind] : kNamedFormats) {
    if (kind == kind_) return known;
  }
  // The as-stored format isn't in the table; its name is the empty text that fromSpecification()
  // turns back into it.
  return "";
}

std::string formatValue(const Value& value, const FieldType& type, const DisplayFormat& format,
                        const RegionalSettings& settings) {
  // What the value holds is asked before the format, so blanks, texts and dates come out the same
  // under every format.
  if (value.isBlank()) return "";
  if (value.isText()) return value.asText();
  if (value.isDate()) return value.asDate().toDmy();
  const DisplayFormatKind kind = effectiveKind(format, type);
  if (kind == DisplayFormatKind::kAsStored || kind == DisplayFormatKind::kStandardDate) {
    return value.isInteger() ? std::to_string(value.asInteger())
                             : plainNumber(value.asDouble(), settings);
  }
  // Whole numbers skip the route through a double, which can't hold every large integer exactly.
  if (kind == DisplayFormatKind::kInteger && value.isInteger()) {
    return std::to_string(value.asInteger());
  }
  return regionalNumber(value.numeric(), kind, settings);
}

// Reads by the field's type; the format matters only in allowing a currency symbol in a number
// field, while money fields accept one under any format. `out` is written last, so a refusal
// leaves the caller's value as it was.
Status parseTyped(std::string_view text, const FieldType& type, const DisplayFormat& format,
                  const RegionalSettings& settings, std::string_view fieldName, Value& out) {
  const std::string_view typed = trimmed(text);
  Value value;
  // Nothing but spaces and tabs clears the field, whatever its type.
  if (typed.empty()) {
    value = Value::blank();
  } else if (type.kind == FieldKind::kAlpha) {
    value = Value::text(std::string(typed));
  } else if (type.kind == FieldKind::kDate) {
    HOST_RETURN_IF_ERROR(readDate(typed, fieldName, value));
  } else {
    const bool withSymbol = type.kind == FieldKind::kMoney ||
                            effectiveKind(format, type) == DisplayFormatKind::kRegionalMoney;
    double number = 0;
    int decimals = 0;
    HOST_RETURN_IF_ERROR(readNumber(typed, withSymbol, settings, fieldName, number, decimals));
    // An amount is kept in the currency's units: a fraction of a cent would be stored but never
    // shown, and sums would drift from what the clerk sees.
    if (type.kind == FieldKind::kMoney && decimals > settings.currencyDecimals) {
      return refuse(
          kValueDoesNotFit, fieldName, typed,
          "has more decimals than the currency's " + std::to_string(settings.currencyDecimals));
    }
    value = Value::number(number);
  }
  // Runs for blanks as well, so the field type's own limits are applied to each value before it is
  // handed out.
  HOST_RETURN_IF_ERROR(fitValue(type, fieldName, value));
  out = std::move(value);
  return Status::ok();
}

}  // namespace host::form
