#include "app/store_schema.h"

#include "data/invoice_tables.h"

namespace app {

namespace {

bool same(const host::TableSchema& found, const host::TableSchema& expected) {
  return found.sameStructure(expected) && found.keyFields == expected.keyFields;
}

}  // namespace

host::Status storeSchemaVersion(host::TableStore& store, int& version, std::string& why) {
  version = 0;
  why.clear();
  int found = kStoreSchemaVersion;
  for (const host::TableSchema& expected : data::sharedSchemas()) {
    std::optional<host::TableSchema> table;
    HOST_RETURN_IF_ERROR(store.findTable(expected.name, table));
    if (!table) {
      why = "Table " + expected.name + " is missing";
      return host::Status::ok();
    }
    if (same(*table, expected)) continue;
    if (expected.name == data::kEntityLockTable && same(*table, data::entityLockSchemaV1())) {
      found = 1;
      continue;
    }
    why = "Table " + expected.name + " does not have the fields and key of any version";
    return host::Status::ok();
  }
  version = found;
  return host::Status::ok();
}

}  // namespace app
