/*
 * Translates field types to and from their short codes, renders values as text, and converts a
 * value to the form its field stores. fitValue is the gate: it tests the value's kind, then its
 * size or range, and replaces `value` only once every test has passed, so a refused value is left
 * as it was. Blank fits every field type.
 */
#include "host/value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "host/text.h"

namespace host {

std::string typeCode(const FieldType& type) {
  switch (type.kind) {
    case FieldKind::kAlpha:
      return "A" + std::to_string(type.size);
    case FieldKind::kShort:
      return "S";
    case FieldKind::kNumber:
      return "N";
    case FieldKind::kMoney:
      return "$";
    case FieldKind::kDate:
      return "D";
  }
  return "?";
}

bool parseTypeCode(std::string_view code, FieldType& out) {
  if (code == "S")
    out = {FieldKind::kShort, 0};
  else if (code == "N")
    out = {FieldKind::kNumber, 0};
  else if (code == "$")
    out = {FieldKind::kMoney, 0};
  else if (code == "D")
    out = {FieldKind::kDate, 0};
  else if (code.size() >= 2 && code[0] == 'A') {
    int size = 0;
    auto r = std::from_chars(code.data() + 1, code.data() + code.size(), size);
    // from_chars stops at the first character that is not a digit, so the end pointer is compared
    // too: "A12x" is refused, as are "A0" and "A256". `out` is written only on success.
    if (r.ec != std::errc() || r.ptr != code.data() + code.size() || size < 1 || size > 255) {
      return false;
    }
    out = {FieldKind::kAlpha, size};
  } else {
    return false;
  }
  return true;
}

std::string Value::toString() const {
  if (isBlank()) return "";
  if (isText()) return asText();
  if (isInteger()) return std::to_string(asInteger());
  if (isDate()) return asDate().toIso();
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, 0.1
  // as "0.1"; 64 bytes are ample for that.
  auto r = std::to_chars(buf, buf + sizeof buf, asDouble());
  return std::string(buf, r.ptr);
}

Status fitValue(const FieldType& type, std::string_view fieldName, Value& value) {
  if (value.isBlank()) return Status::ok();
  auto refuse = [&](int code, const std::string& why) {
    return Status::error(code, "Field " + std::string(fieldName) + ": " + why);
  };
  switch (type.kind) {
    case FieldKind::kAlpha: {
      if (!value.isText()) return refuse(kBadValue, "expects text");
      const std::size_t n = characterCount(value.asText());
      if (n > static_cast<std::size_t>(type.size)) {
        return refuse(kValueDoesNotFit,
                      std::to_string(n) + " characters do not fit in " + std::to_string(type.size));
      }
      return Status::ok();
    }
    case FieldKind::kShort: {
      double d;
      if (value.isInteger())
        d = static_cast<double>(value.asInteger());
      else if (value.isNumber())
        d = value.asDouble();
      else
        return refuse(kBadValue, "expects a whole number");
      // Infinity equals its own floor, so the finite test is what refuses it; 2.5 fails the floor
      // test.
      if (!std::isfinite(d) || d != std::floor(d))
        return refuse(kBadValue, "expects a whole number");
      // Tested before the cast below, since converting a double outside the target's range is
      // undefined. 32767 passes and 32768 is refused.
      if (d < std::numeric_limits<std::int16_t>::min() ||
          d > std::numeric_limits<std::int16_t>::max()) {
        return refuse(kValueDoesNotFit, value.toString() + " is outside -32768 to 32767");
      }
      value = Value::integer(static_cast<std::int64_t>(d));
      return Status::ok();
    }
    case FieldKind::kNumber:
    case FieldKind::kMoney: {
      if (!value.isInteger() && !value.isNumber()) return refuse(kBadValue, "expects a number");
      const double d = value.numeric();
      if (!std::isfinite(d)) return refuse(kValueDoesNotFit, "the number is not finite");
      // An integer 5 becomes the number 5.0: values compare equal only within one alternative, so
      // a stored field keeps to a single one.
      value = Value::number(d);
      return Status::ok();
    }
    case FieldKind::kDate:
      if (!value.isDate()) return refuse(kBadValue, "expects a date");
      return Status::ok();
  }
  return refuse(kBadValue, "unknown field type");
}

}  // namespace host
