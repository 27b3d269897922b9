#include "host/form/services.h"

#include <cmath>
#include <cstdio>

#include "host/schema.h"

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
  char buf[128];
  std::snprintf(buf, sizeof buf, zeros ? "%0*.0f" : "%*.0f", width, n);
  out = buf;
  return Status::ok();
}

Status smallInt(const Value& value, Value& out) {
  if (value.isBlank()) {
    out = Value::blank();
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

namespace {
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool matchFrom(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  if (pattern.substr(0, 2) == "..") {
    const std::string_view rest = pattern.substr(2);
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (matchFrom(text.substr(i), rest)) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern[0] != '@' && fold(pattern[0]) != fold(text[0])) return false;
  return matchFrom(text.substr(1), pattern.substr(1));
}
}  // namespace

bool match(std::string_view text, std::string_view pattern) { return matchFrom(text, pattern); }

}  // namespace host::form
