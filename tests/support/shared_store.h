#pragma once
// A shared directory holding the real embedded table store, in a fresh temporary directory, and
// sessions on it as the form opens them. Failures to set up throw: the test then fails with the
// store's message.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/session.h"
#include "host/sqlite/sqlite_table_store.h"
#include "host/table.h"
#include "host/tcursor.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

inline void check(const host::Status& status, const std::string& what) {
  if (!status) throw std::runtime_error(what + ": " + status.message());
}

class SharedStore {
 public:
  SharedStore() {
    std::unique_ptr<host::sqlite::SqliteTableStore> store;
    check(host::sqlite::SqliteTableStore::open(
              path(), host::sqlite::SqliteTableStore::OpenMode::kCreate, store),
          "create the store");
  }

  const std::string& path() const { return dir_.path(); }
  std::string privateRoot() const { return dir_.sub("private"); }

  // A session of `user` on the shared directory, with a private directory of its own.
  std::unique_ptr<host::Session> openSession(const std::string& user = "alice") const {
    std::unique_ptr<host::Session> session;
    check(host::Session::openEmbedded(path(), privateRoot(), user, session), "open a session");
    return session;
  }

 private:
  TempDir dir_;
};

// Creates each table in the session's shared directory (or, with ":priv:", its private one).
inline void createTables(host::Session& session, const std::vector<host::TableSchema>& schemas) {
  for (const host::TableSchema& schema : schemas) {
    check(host::createTable(session, schema.name, schema), "create " + schema.name);
  }
}

using FieldValues = std::vector<std::pair<std::string, host::Value>>;

// Inserts a record with `fields` set and posts it, releasing its lock. The cursor must be in
// edit mode.
inline bool postNew(host::TCursor& cursor, const FieldValues& fields) {
  if (!cursor.insertRecord()) return false;
  for (const auto& [name, value] : fields) {
    if (!cursor.setFieldValue(name, value)) return false;
  }
  return cursor.unlockRecord();
}

}  // namespace testsupport
