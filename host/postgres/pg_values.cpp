#include "host/postgres/pg_values.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace host::postgres {

std::string sqlType(const FieldType& type) {
  switch (type.kind) {
    case FieldKind::kAlpha:
      // Byte order, as the embedded store compares text.
      return "varchar(" + std::to_string(type.size) + ") COLLATE \"C\"";
    case FieldKind::kShort:
      return "smallint";
    case FieldKind::kNumber:
    case FieldKind::kMoney:
      return "double precision";
    case FieldKind::kDate:
      return "date";
  }
  return "text";
}

std::optional<std::string> paramText(const Value& value) {
  if (value.isBlank()) return std::nullopt;
  if (value.isText()) return value.asText();
  if (value.isInteger()) return std::to_string(value.asInteger());
  if (value.isDate()) return value.asDate().toIso();
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value.asDouble());
  return std::string(buf, r.ptr);
}

Status parseColumn(const char* text, bool isNull, const FieldType& type, std::string_view what,
                   Value& out) {
  if (isNull) {
    out = Value::blank();
    return Status::ok();
  }
  const char* end = text + std::strlen(text);
  auto damaged = [&] {
    return Status::error(kDamagedTable, std::string(what) + " holds \"" + text +
                                            "\", which is not a " + typeCode(type) + " value");
  };
  switch (type.kind) {
    case FieldKind::kAlpha:
      out = Value::text(text);
      return Status::ok();
    case FieldKind::kShort: {
      std::int64_t n = 0;
      const auto r = std::from_chars(text, end, n);
      if (r.ec != std::errc() || r.ptr != end) return damaged();
      out = Value::integer(n);
      return Status::ok();
    }
    case FieldKind::kNumber:
    case FieldKind::kMoney: {
      double d = 0;
      const auto r = std::from_chars(text, end, d);
      if (r.ec != std::errc() || r.ptr != end) return damaged();
      out = Value::number(d);
      return Status::ok();
    }
    case FieldKind::kDate: {
      const std::optional<Date> d = Date::parseIso(text);
      if (!d) return damaged();
      out = Value::date(*d);
      return Status::ok();
    }
  }
  return damaged();
}

}  // namespace host::postgres
