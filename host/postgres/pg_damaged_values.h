#pragma once
// The store's check of the values that other clients wrote into the server's tables: a number
// that is not finite or a date outside the years 1 to 9999 is taken by the columns' SQL types
// (tables made before their CHECK constraints, or whose constraints were dropped), and the form
// refuses to read such a record.

#include <string>
#include <vector>

#include "host/postgres/pg_connection.h"
#include "host/schema.h"
#include "host/status.h"

namespace host::postgres {

// Appends one problem per damaged value of `schema`'s table (at most 100 per field, then a
// count of the rest), as reads report them.
[[nodiscard]] Status findDamagedValues(Connection& conn, const TableSchema& schema,
                                       std::vector<std::string>& problems);

}  // namespace host::postgres
