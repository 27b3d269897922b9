#pragma once
// The command line of invoiceform.

#include <optional>
#include <string>

#include "host/date.h"

namespace app::window {

// What --screenshot draws: the form as it opens, or the first printed page of the invoice it
// shows.
enum class ScreenshotOf { kForm, kPrintout };

struct WindowOptions {
  std::string dataDir;               // the shared directory
  std::optional<std::string> store;  // a server's connection string, in place of dataDir
  std::string privateRoot;           // under which each clerk's private directory lies
  std::string user;                  // the name to work under; the account name by default
  std::string screenshot;            // render the form as it opens to this PNG file and exit
  ScreenshotOf screenshotOf = ScreenshotOf::kForm;
  std::optional<int> quitAfterMs;   // close the window (as its close button does) after this
  std::optional<host::Date> today;  // the date the form takes as today; the clock's if none
};

// Parses argv. Returns nullopt with `exitCode` set when the program is to end at once: 0
// after --help, 2 for a bad command line (the message printed).
std::optional<WindowOptions> parseWindowOptions(int argc, char** argv, int& exitCode);

}  // namespace app::window
