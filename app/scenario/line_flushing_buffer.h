#pragma once
// What a run prints goes out line by line as it happens: a stream buffer that writes through
// to another stream and flushes it at the end of every line, so that a file or a pipe holds
// every finished line even when the program is ended in the middle of a script.

#include <ostream>
#include <streambuf>

namespace scenario {

class LineFlushingBuffer final : public std::streambuf {
 public:
  // `target` must outlive the buffer.
  explicit LineFlushingBuffer(std::ostream& target) : target_(target) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  std::ostream& target_;
};

}  // namespace scenario
