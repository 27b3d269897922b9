#pragma once
// The exit codes of invoicectl, of its scenario runs and of the window, kept in one place so
// that whoever runs any of them tells the same outcome by the same number.

namespace app {

inline constexpr int kExitOk = 0;
// A check found problems, a request was refused, or a scenario's expectation was not met.
inline constexpr int kExitProblems = 1;
// A bad command line, or a scenario script that cannot be read or asks for what cannot be.
inline constexpr int kExitUsage = 2;
// The tables could not be opened or read; in a scenario, a user's form could not open.
inline constexpr int kExitStore = 3;

}  // namespace app
