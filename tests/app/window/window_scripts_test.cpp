// The headless driver's own scenario scripts, played through the real window with Qt's key
// and mouse events, reach the same outcome: every expect the driver checks holds here too.

#include <gtest/gtest.h>

#include "tests/app/window/window_script_player.h"

namespace {

class WindowScripts : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowScripts, PlaysAsInTheDriver) {
  const std::string path = std::string(SCENARIO_DIR) + "/" + GetParam();
  EXPECT_EQ(windowtest::playInWindow(path), "") << path;
}

// The one-clerk scripts of the invoice form with its logic; the others need users side by side
// or a crash, which are the driver's alone.
INSTANTIATE_TEST_SUITE_P(OneClerk, WindowScripts,
                         ::testing::Values("host_browse.txt", "invoice_new_invoice.txt",
                                           "invoice_touch_depart.txt", "invoice_rollback.txt",
                                           "invoice_line_numbers.txt", "invoice_filter_moves.txt",
                                           "invoice_commit_summary.txt"));

}  // namespace
