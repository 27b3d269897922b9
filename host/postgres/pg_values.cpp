#include "host/postgres/pg_values.h"

#include <charconv>
#include <cmath>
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
      return "double precision";
    case FieldKind::kMoney:
      // Exact decimals, so that the server adds amounts up as the clerk reads them. A form
      // hands an amount over as the fewest digits that read back as its value (never more
      // decimals than the currency has, as typed), and reads it back through the same text.
      return "numeric";
    case FieldKind::kDate:
      return "date";
  }
  return "text";
}

std::string paramType(const FieldType& type) {
  switch (type.kind) {
    case FieldKind::kAlpha:
      return "text";
    case FieldKind::kShort:
      return "smallint";
    case FieldKind::kNumber:
      return "double precision";
    case FieldKind::kMoney:
      return "numeric";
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

std::string validCondition(const FieldType& type, const std::string& quotedColumn) {
  switch (type.kind) {
    case FieldKind::kNumber:
    case FieldKind::kMoney:
      // The server orders NaN above every number and equal to itself.
      return quotedColumn + " > '-Infinity' AND " + quotedColumn + " < 'Infinity'";
    case FieldKind::kDate:
      return quotedColumn + " BETWEEN '0001-01-01' AND '9999-12-31'";
    case FieldKind::kAlpha:
    case FieldKind::kShort:
      return "";
  }
  return "";
}

std::string damagedValueMessage(std::string_view record, const FieldDef& field, const char* text) {
  const bool quoted = field.type.kind == FieldKind::kAlpha || field.type.kind == FieldKind::kDate;
  const std::string shown = quoted ? "\"" + std::string(text) + "\"" : std::string(text);
  return std::string(record) + " is damaged: its field " + field.name + " holds " + shown +
         ", which is not a value of type " + typeCode(field.type);
}

Status parseColumn(const char* text, bool isNull, const FieldDef& field, std::string_view record,
                   Value& out) {
  if (isNull) {
    out = Value::blank();
    return Status::ok();
  }
  const char* end = text + std::strlen(text);
  auto damaged = [&] {
    return Status::error(kDamagedTable, damagedValueMessage(record, field, text));
  };
  switch (field.type.kind) {
    case FieldKind::kAlpha:
      out = Value::text(text);
      return Status::ok();
    case FieldKind::kShort: {
      std::int64_t n = 0;
      const auto r = std::from_chars(text, end, n);
      if (r.ec != std::errc() || r.ptr != end || n < -32768 || n > 32767) return damaged();
      out = Value::integer(n);
      return Status::ok();
    }
    case FieldKind::kNumber:
    case FieldKind::kMoney: {
      double d = 0;
      const auto r = std::from_chars(text, end, d);
      if (r.ec != std::errc() || r.ptr != end || !std::isfinite(d)) return damaged();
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
