#pragma once
// SQL functions the embedded store's queries call, so that a comparison made inside the store
// gives exactly the answer the host's own comparison gives.

#include <sqlite3.h>

#include "host/status.h"

namespace host::sqlite {

// begins_ignoring_case(text, prefix): 1 when both are text and `text` begins with `prefix`,
// ASCII letters folded as equalsIgnoreCase folds them; 0 otherwise (a blank field included).
// SQLite's own LIKE would need the prefix's wildcards escaped, and folds case as the build it
// comes from chooses.
inline constexpr const char* kBeginsIgnoringCase = "begins_ignoring_case";

// Registers the functions on one connection.
[[nodiscard]] Status registerTextFunctions(sqlite3* db);

}  // namespace host::sqlite
