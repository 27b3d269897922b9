#pragma once
// A handle on a table by name, which need not exist; and creating a table like a cursor's.

#include <string>
#include <string_view>

#include "host/session.h"

namespace host {

class TCursor;

class Table {
 public:
  explicit Table(Session& session) : session_(&session) {}

  // Names a table, existing or not. Fails only for a name that is no table name.
  bool attach(std::string_view name);
  bool isTable();
  // Removes the table. Fails while any cursor is open on it, or when it does not exist.
  bool deleteTable();
  // The name as attached, ":priv:" included.
  const std::string& name() const { return name_; }

 private:
  Session* session_;
  std::string name_;
};

// A new empty table `name` with `like`'s fields, keyed on its first `keyFields` fields,
// replacing any table of that name (which must not be in use). On success `handle`, when
// given, is attached to it. Pushes an error entry on failure.
bool createTableLike(Session& session, std::string_view name, const TCursor& like, int keyFields,
                     Table* handle);

// Creates a table from a full definition; kTableExists when one of that name exists.
[[nodiscard]] Status createTable(Session& session, std::string_view name,
                                 const TableSchema& schema);

}  // namespace host
