/*
 * Compares and converts ASCII letters, walks UTF-8 text by character and writes zero-padded
 * integers, keeping no state between calls. The steppers and the counter look at nothing but
 * continuation bytes, so malformed text still gets an answer; decodeUtf8 is where a sequence is
 * checked.
 */
#include "host/text.h"

namespace host {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  }
  return true;
}

std::string toUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upperAscii(c);
  return out;
}

std::size_t previousCharStart(std::string_view s, std::size_t at) {
  if (at == 0) return 0;
  // The loop may read s[at - 1], so `at` must not pass s.size(). In "aé", 3 bytes long, offset 3
  // steps to 2, a continuation byte, then to 1.
  std::size_t i = at - 1;
  while (i > 0 && isContinuationByte(s[i])) --i;
  return i;
}

std::size_t nextCharStart(std::string_view s, std::size_t at) {
  if (at >= s.size()) return s.size();
  std::size_t i = at + 1;
  while (i < s.size() && isContinuationByte(s[i])) ++i;
  return i;
}

std::size_t characterCount(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += !isContinuationByte(c);
  return n;
}

std::optional<CodePoint> decodeUtf8(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;  // anything below is an overlong encoding
  if (lead < 0x80) return CodePoint{lead, 1};
  // 0xC0 and 0xC1 could start only overlong forms, and 0xF5 upward would pass 0x10FFFF, so neither
  // range is taken.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (!isContinuationByte(s[i])) return std::nullopt;
    value = (value << 6) | (byte & 0x3F);
  }
  // E0 9F BF has a valid lead and continuations but decodes to 0x7FF, below 0x800, and is refused
  // here.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return CodePoint{value, length};
}

std::string zeroPadded(std::int64_t n, int width) {
  // The magnitude as unsigned, so that the smallest int64 has one too.
  const bool negative = n < 0;
  std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  // `width` counts digits without the sign: -7 at width 3 gives "-007".
  if (static_cast<int>(digits.size()) < width)
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace host
