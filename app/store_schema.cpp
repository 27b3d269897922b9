#include "app/store_schema.h"

#include "app/admin.h"
#include "data/invoice_tables.h"

namespace app {

namespace {

bool matches(const host::TableSchema& found, const host::TableSchema& expected) {
  return found.sameStructure(expected) && found.keyFields == expected.keyFields;
}

}  // namespace

host::Status storeSchemaVersion(host::TableStore& store, int& version, std::string& why) {
  version = 0;
  why.clear();
  for (const host::TableSchema& expected : data::sharedSchemas()) {
    std::optional<host::TableSchema> found;
    HOST_RETURN_IF_ERROR(store.findTable(expected.name, found));
    if (!found) {
      why = "Table " + expected.name + " is missing";
      return host::Status::ok();
    }
    if (!matches(*found, expected)) {
      why = "Table " + expected.name + " does not have the fields and key of any version";
      return host::Status::ok();
    }
  }
  const host::TableSchema history = data::historySchema();
  std::optional<host::TableSchema> found;
  HOST_RETURN_IF_ERROR(store.findTable(history.name, found));
  if (!found) {
    version = kSchemaVersionWithoutHistory;
    return host::Status::ok();
  }
  if (!matches(*found, history)) {
    why = "Table " + history.name + " does not have the fields and key of any version";
    return host::Status::ok();
  }
  version = kStoreSchemaVersion;
  return host::Status::ok();
}

host::Status addHistoryTable(host::TableStore& store, std::vector<std::string>& leftToRun) {
  HOST_RETURN_IF_ERROR(store.beginTransaction());
  std::vector<std::string> left;
  host::Status s = store.createTable(data::historySchema());
  if (s) s = store.grantAccess(kClerkRole, kReaderRole, left);
  if (s)
    s = store.commitTransaction();
  else
    store.rollbackTransaction();
  if (s) leftToRun.insert(leftToRun.end(), left.begin(), left.end());
  return s;
}

}  // namespace app
