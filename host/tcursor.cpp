#include "host/tcursor.h"

#include "host/table.h"

namespace host {

bool TCursor::open(const Table& table) { return open(table.name()); }

bool TCursor::probeLock(bool& held) {
  StatusOr<bool> probed = cursor_.probeLock();
  held = probed.isOk() && *probed;
  return report(probed.status());
}

bool TCursor::isEmpty() {
  // A question that cannot be answered says "not empty": a loop deleting until empty then
  // meets the failure at its next delete instead of stopping early as if it were done.
  const StatusOr<bool> empty = cursor_.isEmpty();
  return report(empty.status()) && *empty;
}

std::int64_t TCursor::nRecords() {
  const StatusOr<std::int64_t> n = cursor_.nRecords();
  return report(n.status()) ? *n : -1;
}

Value TCursor::fieldValue(std::string_view field) {
  if (const Value* read = cursor_.readField(field)) {
    cursor_.session().errors().noteSuccess();
    return *read;
  }
  StatusOr<Value> value = cursor_.fieldValue(field);
  return report(value.status()) ? std::move(value).value() : Value::blank();
}

bool TCursor::scan(const std::function<bool(TCursor&)>& body) {
  const StatusOr<Cursor::ScanEnd> end = cursor_.scan([&] { return body(*this); });
  if (end.isOk() && *end == Cursor::ScanEnd::kStopped) return false;
  return report(end.status());
}

const std::vector<Value>& TCursor::values() {
  if (const Status s = cursor_.completeRecord(); !s) cursor_.session().errors().push(s);
  return cursor_.values();
}

}  // namespace host
