/*
 * Builds the text that names a record by its key, and wraps it in the kDuplicateKey status.
 */
#include "host/store_messages.h"

namespace host {

std::string describeKey(const TableSchema& schema, const std::vector<Value>& values) {
  std::string s;
  // A list shorter than the key is printed as far as it goes. With keyFields 2, the values A, 3, x
  // give "A, 3".
  for (int i = 0; i < schema.keyFields && i < static_cast<int>(values.size()); ++i) {
    if (i) s += ", ";
    s += values[static_cast<std::size_t>(i)].toString();
  }
  return s;
}

Status keyViolation(const TableSchema& schema, const std::vector<Value>& values) {
  return Status::error(kDuplicateKey, "Key violation: " + schema.name +
                                          " already has a record with key " +
                                          describeKey(schema, values));
}

}  // namespace host
