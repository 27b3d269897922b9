/*
 * Cuts incoming text after each line feed and passes the pieces straight to the target, flushing
 * once a line is complete. Nothing sets a put area, so a single character reaches overflow, which
 * hands it to xsputn.
 */
#include "app/scenario/line_flushing_buffer.h"

#include <cstring>

namespace scenario {

LineFlushingBuffer::int_type LineFlushingBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize LineFlushingBuffer::xsputn(const char* text, std::streamsize count) {
  std::streamsize written = 0;
  while (written < count) {
    const char* start = text + written;
    const auto rest = static_cast<std::size_t>(count - written);
    const char* lineEnd = static_cast<const char*>(std::memchr(start, '\n', rest));
    // For "ab\ncd" the first part is 3 characters and is flushed; "cd" follows unflushed.
    const std::streamsize part = lineEnd ? lineEnd - start + 1 : static_cast<std::streamsize>(rest);
    if (!target_.write(start, part)) return written;
    written += part;
    if (lineEnd && !target_.flush()) return written;
  }
  return written;
}

int LineFlushingBuffer::sync() { return target_.flush() ? 0 : -1; }

}  // namespace scenario
