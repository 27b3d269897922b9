#pragma once
// Who holds a record lock that another connection of the store refused this one: the server
// knows the session behind each advisory lock, and the role it logged in as.

#include <string>

#include "host/postgres/pg_connection.h"
#include "host/table_store.h"

namespace host::postgres {

// kRecordLocked for the record lock `id` in the store's class `space`, naming the role of the
// session that holds it in its message ("held by alice") and as the Status's holder. A holder
// that let go meanwhile, or a server that does not tell, leaves it "held by another user"
// with no holder named: the refusal stands either way. Reads only the server's lock and
// session views, which every role may read, so a refusal inside a transaction does not fail it.
[[nodiscard]] Status recordLockRefusal(Connection& conn, const char* space, RowId id);

}  // namespace host::postgres
