#include "host/form/services.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "host/schema.h"
#include "host/text.h"

namespace host::form {

Status format(std::string_view spec, double n, std::string& out) {
  int width = 0;
  bool zeros = false;
  std::size_t start = 0;
  while (start <= spec.size()) {
    const std::size_t comma = spec.find(',', start);
    const std::string_view code = spec.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (code.size() > 1 && (code[0] == 'W' || code[0] == 'w')) {
      width = 0;
      for (char c : code.substr(1)) {
        if (c < '0' || c > '9' || width > 100)
          return Status::error(kBadValue, "Bad format code " + std::string(code));
        width = width * 10 + (c - '0');
      }
    } else if (equalsIgnoreCase(code, "EZ")) {
      zeros = true;
    } else {
      return Status::error(kBadValue, "Bad format code \"" + std::string(code) + "\" in \"" +
                                          std::string(spec) + "\"");
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (!std::isfinite(n))
    return Status::error(kBadValue, "Cannot format a number that is not finite");
  // A number as wide as 1e308 has 309 digits: ask for the length first rather than cut it.
  const char* pattern = zeros ? "%0*.0f" : "%*.0f";
  const int length = std::snprintf(nullptr, 0, pattern, width, n);
  if (length < 0) return Status::error(kBadValue, "Cannot format the number");
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), pattern, width, n);
  text.resize(static_cast<std::size_t>(length));
  out = std::move(text);
  return Status::ok();
}

Status smallInt(const Value& value, Value& out) {
  if (value.isBlank()) {
    out = Value::blank();
    return Status::ok();
  }
  // A whole number that fits is itself, as fitValue would answer; the numbering asks this of
  // every line number of an invoice.
  if (value.isInteger() && value.asInteger() >= std::numeric_limits<std::int16_t>::min() &&
      value.asInteger() <= std::numeric_limits<std::int16_t>::max()) {
    out = value;
    return Status::ok();
  }
  Value v = value;
  HOST_RETURN_IF_ERROR(fitValue(FieldType{FieldKind::kShort, 0}, "smallInt", v));
  out = v;
  return Status::ok();
}

Value max(const Value& a, const Value& b) {
  const bool aNum = a.isInteger() || a.isNumber(), bNum = b.isInteger() || b.isNumber();
  if (!aNum) return bNum ? b : Value::blank();
  if (!bNum) return a;
  return a.numeric() >= b.numeric() ? a : b;
}

// Greedy with one backtrack point: on a mismatch, the latest ".." takes one character more.
// Each ".." only moves forward, so the work is at most text length times pattern length.
bool match(std::string_view text, std::string_view pattern) {
  std::size_t t = 0, p = 0;
  std::size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (pattern.compare(p, 2, "..") == 0) {
      p += 2;
      starP = p;
      starT = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '@' || foldAscii(pattern[p]) == foldAscii(text[t]))) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (pattern.compare(p, 2, "..") == 0) p += 2;
  return p == pattern.size();
}

}  // namespace host::form
