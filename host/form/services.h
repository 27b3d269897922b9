#pragma once
// Small services form logic calls: number formatting for keys, 16-bit conversion, a maximum
// that ignores blanks, and the host's text patterns.

#include <string>
#include <string_view>

#include "host/status.h"
#include "host/value.h"

namespace host::form {

// Formats `n` by a format text of comma-separated codes: "W12" a width of 12, "EZ" zeros in
// front. format("W12,EZ", 42) is "000000000042". Numbers are whole; a number too wide for the
// width is written in full rather than cut. Unknown codes fail with kBadValue.
[[nodiscard]] Status format(std::string_view spec, double n, std::string& out);

// `value` as a 16-bit integer; blank stays blank. kValueDoesNotFit outside -32768 to 32767 or
// for a value that is not a whole number.
[[nodiscard]] Status smallInt(const Value& value, Value& out);

// The greater of two numeric values; a blank operand counts as no value (max(blank, 3) is 3),
// and two blanks give blank.
Value max(const Value& a, const Value& b);

// The host's patterns: ".." matches any run of characters (none included), "@" any one
// character; everything else matches itself, letters without regard to case. The whole text
// must match: match(text, "Unknown error..") holds for every text that begins so.
bool match(std::string_view text, std::string_view pattern);

}  // namespace host::form
