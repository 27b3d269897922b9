#pragma once
// The messages both stores give alike, made once.

#include <string>
#include <vector>

#include "host/schema.h"
#include "host/status.h"
#include "host/value.h"

namespace host {

// The key fields of `values`, as a message names a record by its key ("A, 3").
std::string describeKey(const TableSchema& schema, const std::vector<Value>& values);
// kDuplicateKey naming the record of `values` whose key `schema`'s table already holds.
Status keyViolation(const TableSchema& schema, const std::vector<Value>& values);

}  // namespace host
