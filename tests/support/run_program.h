#pragma once
// Runs a program the tests built (invoicectl) and waits for it: its exit status and what it
// wrote.

#include <string>
#include <vector>

namespace testsupport {

struct ProgramRun {
  int exitCode = -1;  // -1: it could not be started, or it did not exit
  std::string output;
};

enum class Streams { kStdoutOnly, kStdoutAndStderr };

// `args` begins with the program's path. What `streams` names is read into `output`; the rest
// goes where the test's own output goes.
ProgramRun runProgram(std::vector<std::string> args, Streams streams);

}  // namespace testsupport
