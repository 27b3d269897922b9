#pragma once
// A program started by a test, killed with SIGKILL and reaped if it is still running when the
// object goes, so that no test leaves a process behind.

#include <sys/types.h>

#include <string>
#include <vector>

namespace faults {

class ChildProcess {
 public:
  // Starts `program` with `args`; its standard error goes to the test's. Throws when it cannot.
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void kill();
  // Waits for the end; the wait status as waitpid gives it.
  int wait();
  // Whether the wait status says the process was killed by SIGKILL.
  static bool killed(int status);
  // The exit code, or -1 when the process did not exit by itself.
  static int exitCode(int status);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace faults
