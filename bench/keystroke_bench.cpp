// Instructions per keystroke typed into a field being edited, in a clerk's invoice form with
// its logic installed (each key passes the form's handlers), counted by callgrind (the counts
// repeat exactly), against one raw SQLite read of a record by its id. Run through
// bench/keystrokes.sh, which runs this program under callgrind in each mode.
//
//   keystroke_bench keys N   presses N keys in Master.Name, a character and Backspace in turns,
//                            counting only those keys
//   keystroke_bench raw N    N reads of one record with a prepared SELECT, counting only those

#include <valgrind/callgrind.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/admin.h"
#include "bench/clerk_setup.h"
#include "bench/scratch_dir.h"
#include "host/session.h"
#include "host/sqlite/sqlite_table_store.h"

namespace {

void typeKeys(const std::string& dir, int n) {
  clerk::Clerk clerk(dir, dir + "/private", "bench", bench::clerkSetup());  // in edit mode
  host::form::Editor& editor = *clerk.form().editor();
  // The first change touches the invoice: its entity lock and prior state, once.
  editor.pressKey({'A', "A", false, false, false});
  if (clerk.count("Entitylk") != 1)
    throw std::runtime_error("the first key did not lock the invoice: " +
                             clerk.dialogs().lastMessage());
  // A character typed and taken back, in turns: the field refuses a key that would pass its
  // size, so typing on would soon be refused keys rather than typing.
  CALLGRIND_START_INSTRUMENTATION;
  for (int i = 0; i < n; ++i) {
    if (i % 2 == 0)
      editor.pressKey({'B', "b", false, false, false});
    else
      editor.pressKey({host::form::VK_BACK, "", false, false, false});
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  const std::string typed = editor.displayText(clerk.object("Master.Name"));
  if (typed != (n % 2 == 0 ? "A" : "Ab"))
    throw std::runtime_error("the keys did not reach the field: it shows \"" + typed + "\"");
}

void rawReads(const std::string& dir, int n) {
  std::unique_ptr<host::sqlite::SqliteTableStore> store;
  if (!host::sqlite::SqliteTableStore::open(
          dir, host::sqlite::SqliteTableStore::OpenMode::kExisting, store)) {
    throw std::runtime_error("store");
  }
  sqlite3* db = store->connection().db();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT id,InvoiceNumber,Name,Amount,Date FROM \"MASTER.DB\" WHERE id = ?",
                     -1, &stmt, nullptr);
  CALLGRIND_START_INSTRUMENTATION;
  for (int i = 0; i < n; ++i) {
    sqlite3_bind_int64(stmt, 1, 1);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt);
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  sqlite3_finalize(stmt);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: keystroke_bench keys|raw N\n";
    return 2;
  }
  const std::string mode = argv[1];
  const int n = std::atoi(argv[2]);
  bench::ScratchDir dir;
  if (host::Status s = app::installTables(dir.path(), 1); !s) throw std::runtime_error(s.message());
  {
    const host::StatusOr<std::unique_ptr<host::Session>> session =
        host::Session::openEmbedded(dir.path(), "", "bench");
    if (!session || !app::addDemoInvoices(**session, *host::Date::fromYmd(2026, 12, 22))) {
      throw std::runtime_error("demo");
    }
  }
  if (mode == "keys")
    typeKeys(dir.path(), n);
  else if (mode == "raw")
    rawReads(dir.path(), n);
  else
    return 2;
  return 0;
}
