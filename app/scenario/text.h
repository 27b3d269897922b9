#pragma once
// Characters as scripts are read: blanks and printable characters; letter case and UTF-8
// come from the host's text helpers.

#include <cstddef>
#include <optional>
#include <string_view>

#include "host/text.h"

namespace scenario {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

using host::CodePoint;
using host::decodeUtf8;
inline bool equalsNoCase(std::string_view a, std::string_view b) {
  return host::equalsIgnoreCase(a, b);
}

// Printable here means not a C0 or C1 control character and not DEL; space is the Space key.
inline bool isPrintable(char32_t c) { return c > 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0); }

}  // namespace scenario
