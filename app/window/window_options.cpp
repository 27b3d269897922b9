/*
 * Turns the command line into a WindowOptions, or into an exit code when the program is not to go
 * on. Defaults go in first, CLI11 then writes the given values into the bound fields, and the date
 * and user name are checked last. Messages are printed here, so the caller only has to end with
 * the code.
 */
#include "app/window/window_options.h"

#include <CLI/CLI.hpp>
#include <map>

#include "app/exit_codes.h"
#include "app/window/form_session.h"
#include "host/env.h"

namespace app::window {

std::optional<WindowOptions> parseWindowOptions(int argc, char** argv, int& exitCode) {
  WindowOptions options;
  // Set before the options are bound: capture_default_str copies the value of that moment into the
  // help text, and an option not given leaves it in place.
  options.dataDir = defaultDataDir();
  options.privateRoot = defaultPrivateRoot();
  options.user = host::makeSystemEnv()->userName();
  CLI::App app("invoiceform: the invoice entry form", "invoiceform");
  app.add_option("--data", options.dataDir, "shared directory of the invoice tables")
      ->capture_default_str();
  app.add_option("--store", options.store,
                 "the tables on a PostgreSQL server: any libpq connection string "
                 "(postgresql://host/db, \"host=... dbname=...\", or \"\" for the PG* variables); "
                 "the clerk is then the role the server authenticates");
  app.add_option("--private-root", options.privateRoot,
                 "each clerk's private directory is DIR/<user>")
      ->capture_default_str();
  app.add_option("--user", options.user,
                 "the clerk's name, to try two clerks side by side on one desktop")
      ->capture_default_str();
  app.add_option("--screenshot", options.screenshot,
                 "render the form as it opens, at 100 %, to FILE.png and exit (no display needed)");
  const std::map<std::string, ScreenshotOf> kinds{{"form", ScreenshotOf::kForm},
                                                  {"printout", ScreenshotOf::kPrintout}};
  // Case is ignored, so Printout works too; an unknown word fails the parse.
  app.add_option("--screenshot-of", options.screenshotOf,
                 "what --screenshot draws: the form (the default) or the printout's first page")
      ->transform(CLI::CheckedTransformer(kinds, CLI::ignore_case));
  app.add_option("--quit-after", options.quitAfterMs,
                 "close the window after MS milliseconds, as its close button does")
      ->check(CLI::NonNegativeNumber);
  std::string today;
  app.add_option("--today", today, "the date the form takes as today, YYYY-MM-DD");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help as a ParseError too; exit prints the text and returns 0 for it, and a
    // nonzero code becomes kExitUsage.
    exitCode = app.exit(e) == 0 ? kExitOk : kExitUsage;
    return std::nullopt;
  }
  // Empty means not given, which leaves options.today unset.
  if (!today.empty()) {
    options.today = host::Date::parseIso(today);
    if (!options.today) {
      std::cerr << "invoiceform: --today wants a date as YYYY-MM-DD, not " << today << '\n';
      exitCode = kExitUsage;
      return std::nullopt;
    }
  }
  // Comes after the parse, so an empty account name is caught as well.
  if (options.user.empty()) {
    std::cerr << "invoiceform: --user needs a name\n";
    exitCode = kExitUsage;
    return std::nullopt;
  }
  return options;
}

}  // namespace app::window
