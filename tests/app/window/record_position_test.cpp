// The status line's "Record n of m": the master record's place in key order, counted up to a
// limit so that a large table costs no more than that.

#include "app/window/record_position.h"

#include <gtest/gtest.h>

#include "host/form/editor.h"
#include "host/form/host_constants.h"
#include "tests/app/window/window_fixture.h"

namespace {

using app::window::describe;
using app::window::recordPosition;

TEST(RecordPosition, CountsTheRecordsBeforeTheOneShown) {
  windowtest::DemoForm f;
  host::form::Editor& e = f.editor();
  struct Step {
    int menu;
    std::int64_t limit;
    const char* shown;
  };
  const Step steps[] = {
      {0, 10000, "Record 1 of 4"},
      {host::form::DataNextRecord, 10000, "Record 2 of 4"},
      {host::form::DataEnd, 10000, "Record 4 of 4"},
      {0, 3, "Record 4 of 4"},
      {0, 2, "Record 3+ of 4"},
      {host::form::DataPriorRecord, 1, "Record 2+ of 4"},
      {host::form::DataBegin, 1, "Record 1 of 4"},
  };
  for (const Step& s : steps) {
    if (s.menu) e.menu(s.menu);
    EXPECT_EQ(describe(recordPosition(e, s.limit)), s.shown) << s.shown;
  }
}

TEST(RecordPosition, UnderAFilterCountsOnlyTheRecordsItShows) {
  windowtest::DemoForm f;
  host::form::Editor& e = f.editor();
  // Of the four, Bakker & Sons and Northwind Traders have an "n" in their names.
  ASSERT_TRUE(e.filter(f.object("Master.Name"), "..n.."));
  struct Step {
    int menu;
    const char* shown;
  };
  for (const Step& s : {Step{0, "Record 1 of 2"}, Step{host::form::DataNextRecord, "Record 2 of 2"},
                        Step{host::form::DataPriorRecord, "Record 1 of 2"}}) {
    if (s.menu) e.menu(s.menu);
    EXPECT_EQ(describe(recordPosition(e)), s.shown) << s.shown;
  }
}

TEST(RecordPosition, NewRecordIsNotCounted) {
  windowtest::DemoForm empty(/*demo=*/false);
  EXPECT_EQ(describe(recordPosition(empty.editor())), "New record (0 stored)");

  windowtest::DemoForm f;
  f.editor().pressKey({host::form::VK_F9, "", false, false, false});
  f.editor().pressKey({host::form::VK_INSERT, "", false, false, false});
  EXPECT_EQ(describe(recordPosition(f.editor())), "New record (4 stored)");
}

}  // namespace
