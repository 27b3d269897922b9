#pragma once
// What a clerk process reports, one line per fact, appended to a file with one write(2) each:
// a line that write returned for is in the file even if the process is killed right after.

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace faults {

class ClerkLog {
 public:
  explicit ClerkLog(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open the log " + path);
  }
  ~ClerkLog() { ::close(fd_); }
  ClerkLog(const ClerkLog&) = delete;
  ClerkLog& operator=(const ClerkLog&) = delete;

  void line(const std::string& text) const {
    const std::string l = text + "\n";
    if (::write(fd_, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
      throw std::runtime_error("cannot write the log");
  }

 private:
  int fd_;
};

}  // namespace faults
