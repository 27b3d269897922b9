#pragma once
// Lets test failures show host values readably ("blank", text in quotes, numbers, ISO dates).

#include <ostream>

#include "host/value.h"

namespace host {

inline void PrintTo(const Value& value, std::ostream* os) {
  if (value.isBlank())
    *os << "blank";
  else if (value.isText())
    *os << '"' << value.asText() << '"';
  else if (value.isInteger())
    *os << "integer " << value.asInteger();
  else if (value.isNumber())
    *os << "number " << value.toString();
  else
    *os << "date " << value.toString();
}

}  // namespace host
