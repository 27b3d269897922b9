#pragma once
// SQL functions of the embedded store's own checks, registered on each connection it opens
// (and usable only in statements, never in a schema, a view or a trigger):
//
// _damaged(types, v1, ..., vn): 1 when a value does not read as its field's type, by the very
// rule reads apply (readStored), else 0. `types` lists the fields' type codes ("A12,S,N"),
// parsed once per statement.
//
// _shaped(v, length, low, high): 1 when v is a text of `length` characters, each from the
// character with code `low` to the one with code `high` (ASCII, as TextShape has them), else 0.

#include "host/sqlite/sqlite_handle.h"
#include "host/status.h"

namespace host::sqlite {

// Registers both on `conn`; kStoreFault (or as SQLite fails) when it cannot.
[[nodiscard]] Status registerCheckFunctions(Connection& conn);

}  // namespace host::sqlite
