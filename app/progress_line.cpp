/*
 * Writes phase lines and an in-place counter to one stream. An open counter line is closed before
 * a phase is written, so the two never share a line.
 */
#include "app/progress_line.h"

#include <unistd.h>

#include <ostream>

namespace app {

ProgressOutput progressOutputOfStderr() {
  return ::isatty(STDERR_FILENO) ? ProgressOutput::kTerminal : ProgressOutput::kPlain;
}

void ProgressLine::phase(const std::string& text) {
  endLine();
  out_ << text << '\n' << std::flush;
}

void ProgressLine::update(const std::string& what, std::int64_t done, std::int64_t total) {
  if (kind_ != ProgressOutput::kTerminal) return;
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : -1;
  // Integer division makes many counts share a percent: 420000 and 429999 of 1000000 both give 42,
  // so the second is skipped. With no known total, each call redraws.
  if (open_ && what == what_ && percent == percent_ && total > 0 && done != total) return;
  what_ = what;
  percent_ = percent;
  // Back to the line's start, and the rest of the old line cleared.
  out_ << '\r' << what << ": ";
  if (total > 0) {
    out_ << percent << "% (" << done << " of " << total << ')';
  } else {
    out_ << done;
  }
  out_ << "\033[K" << std::flush;
  open_ = true;
}

void ProgressLine::endLine() {
  if (!open_) return;
  out_ << '\n' << std::flush;
  open_ = false;
}

std::string counted(std::int64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

}  // namespace app
