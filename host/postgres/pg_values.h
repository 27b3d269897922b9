#pragma once
// Field values as the server's text format writes them, and the SQL type of each field type.

#include <optional>
#include <string>

#include "host/schema.h"
#include "host/status.h"
#include "host/value.h"

namespace host::postgres {

// "varchar(12)", "smallint", "double precision" (numbers), "numeric" (money), "date".
std::string sqlType(const FieldType& type);
// The type a parameter of a field of `type` is bound as where the column does not tell it (in
// a SELECT list): the column type without its length, so that an assignment to the column
// still refuses text too long for it rather than cutting it short.
std::string paramType(const FieldType& type);

// What the column `quotedColumn` of a field of `type` must hold beyond its SQL type, as a
// condition ("" when the type says all): finite numbers, years 1 to 9999. The same condition is
// the column's CHECK constraint and, negated, the store's check's search for damaged values.
std::string validCondition(const FieldType& type, const std::string& quotedColumn);

// The parameter text of a value (nullopt for blank): numbers exactly, dates as ISO.
std::optional<std::string> paramText(const Value& value);

// Reads a column's text as a field of `type` stores it; kDamagedTable for text that is not one
// (NaN and infinities included, which a double precision column takes), the message saying that
// `record` is damaged (as "MASTER.DB record 7").
[[nodiscard]] Status parseColumn(const char* text, bool isNull, const FieldDef& field,
                                 std::string_view record, Value& out);

// The message for a damaged value of `field` of `record`: "MASTER.DB record 7 is damaged: its
// field Date holds "10000-01-01", which is not a value of type D".
std::string damagedValueMessage(std::string_view record, const FieldDef& field, const char* text);

}  // namespace host::postgres
