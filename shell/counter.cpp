/*
 * Judges counter values and draws keys through a cursor of its own, with failures returned as a
 * status instead of shown to a user.
 */
#include "shell/counter.h"

#include <cmath>

#include "data/invoice_tables.h"
#include "host/cursor.h"

namespace shell {

// Accepts 0, 41 and 999999999999; refuses blank, text, -1, 2.5 and infinity.
bool isUsableCounter(const host::Value& value) {
  if (value.isBlank() || !(value.isInteger() || value.isNumber())) return false;
  const double n = value.numeric();
  return std::isfinite(n) && n >= 0 && n <= data::kLargestKey && std::floor(n) == n;
}

bool isSpentCounter(const host::Value& value) {
  return (value.isInteger() || value.isNumber()) && value.numeric() == data::kLargestKey + 1;
}

// Hands out the value read and stores the next: a counter at 41 gives the key for 41 and leaves
// 42. `key` is assigned only once everything has succeeded.
host::Status drawKey(host::Session& session, std::string& key) {
  host::Cursor counter(session);
  HOST_RETURN_IF_ERROR(counter.open(data::kSequenceTable));
  HOST_RETURN_IF_ERROR(counter.edit());
  // Locked before the read, so two draws cannot take the same value.
  HOST_RETURN_IF_ERROR(counter.lockRecord());
  // A counter that cannot be read (a table without the field) holds no usable key either.
  const host::StatusOr<host::Value> read = counter.fieldValue("SequenceNumber");
  const host::Value n = read.isOk() ? *read : host::Value::blank();
  if (!isUsableCounter(n)) {
    return host::Status::error(host::kBadValue,
                               "The counter in Sequence holds no usable key: " + n.toString())
        .concerningTable(counter.tableName());
  }
  HOST_RETURN_IF_ERROR(
      counter.setFieldValue("SequenceNumber", host::Value::number(n.numeric() + 1)));
  HOST_RETURN_IF_ERROR(counter.unlockRecord());
  HOST_RETURN_IF_ERROR(counter.close());
  key = data::formatKey(n.numeric());
  return host::Status::ok();
}

}  // namespace shell
