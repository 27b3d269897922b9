#pragma once
// A shared store of the real kind under test, fresh for each test (a temporary directory, or a
// database of its own on the test server), and sessions on it as the form opens them. Failures
// to set up throw: the test then fails with the store's message.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/session.h"
#include "host/store_factory.h"
#include "host/table.h"
#include "host/tcursor.h"
#include "tests/support/server_database.h"
#include "tests/support/store_kinds.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

inline void check(const host::Status& status, const std::string& what) {
  if (!status) throw std::runtime_error(what + ": " + status.message());
}

// The value, or the same throw.
template <typename T>
T check(host::StatusOr<T> result, const std::string& what) {
  check(result.status(), what);
  return std::move(result).value();
}

class SharedStore {
 public:
  explicit SharedStore(StoreKind kind = StoreKind::kEmbedded) : kind_(kind) {
    if (kind == StoreKind::kServer) server_.emplace();
    check(host::openStore(location(), host::StoreOpen::kCreate).status(), "create the store");
  }

  StoreKind kind() const { return kind_; }
  host::StoreLocation location() const {
    return server_ ? server_->location() : host::StoreLocation::directory(dir_.path());
  }
  // The shared directory of the embedded store.
  const std::string& path() const { return dir_.path(); }
  std::string privateRoot() const { return dir_.sub("private"); }
  // The test server's database, for tests of the server store alone.
  const ServerDatabase* server() const { return server_ ? &*server_ : nullptr; }

  // A session of `user` on the shared store, with a private directory of its own. On the
  // server it connects as the database role of that name.
  std::unique_ptr<host::Session> openSession(const std::string& user = "alice") const {
    return check(host::Session::open(location().asRole(user), privateRoot(), user),
                 "open a session");
  }

 private:
  StoreKind kind_;
  TempDir dir_;
  std::optional<ServerDatabase> server_;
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

// As postNew, through a cursor of `session` on `table` of its own, closed after.
inline bool postNewTo(host::Session& session, std::string_view table, const FieldValues& fields) {
  host::TCursor cursor(session);
  return cursor.open(table) && cursor.edit() && postNew(cursor, fields) && cursor.close();
}

}  // namespace testsupport
