#include "shell/counter.h"

#include <cmath>

#include "data/invoice_tables.h"
#include "host/tcursor.h"

namespace shell {

bool isUsableCounter(const host::Value& value) {
  if (value.isBlank() || !(value.isInteger() || value.isNumber())) return false;
  const double n = value.numeric();
  return std::isfinite(n) && n >= 0 && n <= data::kLargestKey && std::floor(n) == n;
}

bool isSpentCounter(const host::Value& value) {
  return (value.isInteger() || value.isNumber()) && value.numeric() == data::kLargestKey + 1;
}

namespace {
host::Status fromStack(host::Session& session, const char* fallback) {
  host::ErrorStack& errors = session.errors();
  errors.reveal();
  host::Status s = errors.empty() ? host::Status::error(host::kStoreFault, fallback)
                                  : host::Status::error(errors.topCode(), errors.topMessage());
  errors.clear();
  return s;
}
}  // namespace

host::Status drawKey(host::Session& session, std::string& key) {
  host::TCursor counter(session);
  if (!counter.open(data::kSequenceTable) || !counter.edit() || !counter.lockRecord())
    return fromStack(session, "Cannot draw a key");
  const host::Value n = counter.fieldValue("SequenceNumber");
  if (!isUsableCounter(n)) {
    return host::Status::error(host::kBadValue,
                               "The counter in Sequence holds no usable key: " + n.toString());
  }
  if (!counter.setFieldValue("SequenceNumber", host::Value::number(n.numeric() + 1)) ||
      !counter.unlockRecord() || !counter.close())
    return fromStack(session, "Cannot draw a key");
  key = data::formatKey(n.numeric());
  return host::Status::ok();
}

}  // namespace shell
