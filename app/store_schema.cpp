#include "app/store_schema.h"

#include "data/invoice_tables.h"

namespace app {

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
    if (!found->sameStructure(expected) || found->keyFields != expected.keyFields) {
      why = "Table " + expected.name + " does not have the fields and key of any version";
      return host::Status::ok();
    }
  }
  version = kStoreSchemaVersion;
  return host::Status::ok();
}

}  // namespace app
