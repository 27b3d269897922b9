/*
 * Works out a store's schema version by comparing each table's stored definition with the one this
 * program expects; the first table that fits no known definition ends the check.
 */
#include "app/store_schema.h"

#include "data/invoice_tables.h"

namespace app {

namespace {

bool same(const host::TableSchema& found, const host::TableSchema& expected) {
  return found.sameStructure(expected) && found.keyFields == expected.keyFields;
}

}  // namespace

host::Status storeSchemaVersion(host::TableStore& store, int& version, std::string& why,
                                MissingFromSchema* missing) {
  // Zero stands on every early return, so callers must look at more than the status: a mismatch
  // returns ok with why filled, a failed lookup returns its error with why empty.
  version = 0;
  why.clear();
  MissingFromSchema lacks;
  for (const host::TableSchema& expected : data::sharedSchemas()) {
    HOST_ASSIGN_OR_RETURN(std::optional<host::TableSchema> table, store.findTable(expected.name));
    if (!table) {
      why = "Table " + expected.name + " is missing";
      return host::Status::ok();
    }
    if (same(*table, expected)) continue;
    if (expected.name == data::kEntityLockTable && same(*table, data::entityLockSchemaV1())) {
      lacks.lockTime = true;
      continue;
    }
    why = "Table " + expected.name + " does not have the fields and key of any version";
    return host::Status::ok();
  }
  const host::TableSchema history = data::historySchema();
  HOST_ASSIGN_OR_RETURN(std::optional<host::TableSchema> found, store.findTable(history.name));
  if (!found) {
    lacks.history = true;
  } else if (!same(*found, history)) {
    why = "Table " + history.name + " does not have the fields and key of any version";
    return host::Status::ok();
  }
  version = lacks.lockTime || lacks.history ? 1 : kStoreSchemaVersion;
  // Written only once a version is settled; after a mismatch or an error the caller's struct keeps
  // what it held.
  if (missing) *missing = lacks;
  return host::Status::ok();
}

}  // namespace app
