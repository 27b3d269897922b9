#pragma once
// JSON text for invoicectl's --json output: a string quoted and escaped.

#include <cstdio>
#include <ostream>
#include <string>

namespace app {

inline void jsonString(std::ostream& out, const std::string& text) {
  out << '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out << '\\' << c;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out << escaped;
    } else {
      out << c;
    }
  }
  out << '"';
}

}  // namespace app
