#pragma once
// Field values as the server's text format writes them, and the SQL type of each field type.

#include <optional>
#include <string>

#include "host/status.h"
#include "host/value.h"

namespace host::postgres {

// "varchar(12)", "smallint", "double precision", "date".
std::string sqlType(const FieldType& type);

// The parameter text of a value (nullopt for blank): numbers exactly, dates as ISO.
std::optional<std::string> paramText(const Value& value);

// Reads a column's text as a field of `type` stores it; kDamagedTable for text that is not one.
[[nodiscard]] Status parseColumn(const char* text, bool isNull, const FieldType& type,
                                 std::string_view what, Value& out);

}  // namespace host::postgres
