/*
 * Forks a child that drops root, runs the work and sends its text back through a pipe to the
 * parent.
 */
#include "tests/support/other_account.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

int asOtherAccount(const std::function<int(std::string& printed)>& work, std::string& out) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string printed = "cannot become the other account";
    int status = 255;
    // Groups change before the user id, because after setuid the process lacks the privilege to
    // change them.
    if (::setgroups(0, nullptr) == 0 && ::setgid(kOtherAccount) == 0 &&
        ::setuid(kOtherAccount) == 0)
      status = work(printed);
    const ssize_t written = ::write(fds[1], printed.data(), printed.size());
    ::_exit(written == static_cast<ssize_t>(printed.size()) ? status : 255);
  }
  ::close(fds[1]);
  out.clear();
  char buf[4096];
  // Reads to end of file before waiting: a child that fills the pipe blocks until it is read.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
