#pragma once
// Field types and field values. A blank value is distinct from zero and from the empty string.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "host/date.h"
#include "host/status.h"

namespace host {

enum class FieldKind {
  kAlpha,   // text of up to `size` characters
  kShort,   // 16-bit signed integer
  kNumber,  // 8-byte floating point
  kMoney,   // 8-byte floating point, shown as currency
  kDate,    // calendar date
};

struct FieldType {
  FieldKind kind = FieldKind::kAlpha;
  int size = 0;  // characters, for kAlpha only

  friend bool operator==(const FieldType&, const FieldType&) = default;
};

// The type's name as written in table definitions: "A12", "S", "N", "$", "D".
std::string typeCode(const FieldType& type);
bool parseTypeCode(std::string_view code, FieldType& out);

class Value {
 public:
  Value() = default;  // blank
  static Value blank() { return {}; }
  static Value text(std::string s) { return Value(Repr(std::move(s))); }
  static Value integer(std::int64_t n) { return Value(Repr(n)); }
  static Value number(double d) { return Value(Repr(d)); }
  static Value date(Date d) { return Value(Repr(d)); }

  bool isBlank() const { return std::holds_alternative<std::monostate>(repr_); }
  bool isText() const { return std::holds_alternative<std::string>(repr_); }
  bool isInteger() const { return std::holds_alternative<std::int64_t>(repr_); }
  bool isNumber() const { return std::holds_alternative<double>(repr_); }
  bool isDate() const { return std::holds_alternative<Date>(repr_); }

  // Accessors require the matching alternative.
  const std::string& asText() const { return std::get<std::string>(repr_); }
  std::int64_t asInteger() const { return std::get<std::int64_t>(repr_); }
  double asDouble() const { return std::get<double>(repr_); }
  Date asDate() const { return std::get<Date>(repr_); }
  // Integer or number as a double; requires one of those.
  double numeric() const { return isInteger() ? static_cast<double>(asInteger()) : asDouble(); }

  // A plain rendering for messages and tools ("" for blank, ISO for dates).
  std::string toString() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  using Repr = std::variant<std::monostate, std::string, std::int64_t, double, Date>;
  explicit Value(Repr r) : repr_(std::move(r)) {}
  Repr repr_;
};

// Checks that `value` fits a field of `type` and converts it to the field's stored
// representation (text; integer for short; double for number and money; date). Fails with
// kValueDoesNotFit or kBadValue, naming `fieldName`; never truncates or wraps.
[[nodiscard]] Status fitValue(const FieldType& type, std::string_view fieldName, Value& value);

}  // namespace host
