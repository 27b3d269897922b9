#pragma once
// How invoicectl shows long work on standard error. On a terminal, one line updated in place
// ("exporting: 42% (420000 of 1000000)"), rewritten only when its percent changes, and ended
// with the last count when the work ends; elsewhere (a file, a pipe, a log) the phase lines
// alone, one each, so that a log holds no carriage returns.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace app {

enum class ProgressOutput { kTerminal, kPlain };

// "1 invoice", "2 invoices": a count with its noun, for the lines invoicectl writes.
std::string counted(std::int64_t n, const std::string& one, const std::string& many);

// kTerminal when standard error is a terminal.
ProgressOutput progressOutputOfStderr();

class ProgressLine {
 public:
  ProgressLine(std::ostream& out, ProgressOutput kind) : out_(out), kind_(kind) {}
  // Ends a line left open.
  ~ProgressLine() { endLine(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A phase begins or ends ("checking the invoices"): a line of its own in either kind.
  void phase(const std::string& text);
  // `done` of `total` of the work called `what`; `total` 0 when unknown (the count alone).
  void update(const std::string& what, std::int64_t done, std::int64_t total);

 private:
  void endLine();

  std::ostream& out_;
  ProgressOutput kind_;
  bool open_ = false;  // a line updated in place is showing
  std::string what_;
  int percent_ = -1;
};

}  // namespace app
