#include "tests/support/form_fixture.h"

#include <stdexcept>

#include "host/sqlite/sqlite_table_store.h"

namespace testsupport {

void makeEmptyStore(const std::string& dir) {
  std::unique_ptr<host::sqlite::SqliteTableStore> store;
  host::Status s = host::sqlite::SqliteTableStore::open(
      dir, host::sqlite::SqliteTableStore::OpenMode::kCreate, store);
  if (!s) throw std::runtime_error(s.message());
}

}  // namespace testsupport
