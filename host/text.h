#pragma once
// Text helpers shared by the host and its callers: ASCII letter case, stepping through UTF-8,
// and whole numbers written with leading zeros. Text is UTF-8 throughout; letter case is folded
// for ASCII letters only, as names and the host's patterns compare.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

inline char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// The form letters compare in: upper case.
inline char foldAscii(char c) { return upperAscii(c); }

bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string toUpperAscii(std::string_view s);

// A byte that continues a UTF-8 sequence rather than starting a character.
inline bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Start of the character before byte offset `at` (0 at the start).
std::size_t previousCharStart(std::string_view s, std::size_t at);
// Offset just past the character that starts at `at` (s.size() at the end).
std::size_t nextCharStart(std::string_view s, std::size_t at);
// Characters, not bytes.
std::size_t characterCount(std::string_view s);

// Length in bytes of the well-formed UTF-8 sequence that starts a text, and the code point it
// encodes. decodeUtf8 gives nullopt for an empty text, a malformed or overlong sequence, or a
// surrogate.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};
std::optional<CodePoint> decodeUtf8(std::string_view s);

// `n` in decimal, at least `width` digits, zeros in front (a minus sign before them);
// a wider number is written in full.
std::string zeroPadded(std::int64_t n, int width);

}  // namespace host
