/*
 * Finds, drops and creates tables by name. A handle keeps only the session and the name, and
 * resolves the name again on each use to get the store and the table's name there. The free
 * functions return a Status, which the bool functions hand to the session's error list. Dropping
 * goes through one helper that holds the exclusive claim.
 */
#include "host/table.h"

#include "host/tcursor.h"

namespace host {

bool Table::attach(std::string_view name) {
  // The name is stored only after it resolves, so a failed attach leaves the handle on its earlier
  // name.
  if (!session_->errors().report(session_->resolve(name).status())) return false;
  name_ = std::string(name);
  return true;
}

bool Table::isTable() {
  if (name_.empty()) return false;
  StatusOr<TableRef> ref = session_->resolve(name_);
  if (!ref) return false;
  // A store that cannot tell says "there is one": the caller's delete then meets the
  // failure, instead of taking the table for gone.
  const StatusOr<std::optional<TableSchema>> schema = ref->store->findTable(ref->name);
  if (!session_->errors().report(schema.status())) return true;
  return schema->has_value();
}

namespace {

// Claims the table, drops it, and gives the claim back.
Status dropClaimed(Session& session, const TableRef& ref, const TableSchema& schema) {
  // A refused claim returns here with the table untouched. Once claimed, the claim is given back
  // whether or not the drop succeeds.
  HOST_RETURN_IF_ERROR(session.claimTableExclusive(ref));
  Status s = ref.store->dropTable(schema);
  session.releaseTableExclusive(ref);
  return s;
}

Status deleteNamed(Session& session, std::string_view name) {
  HOST_ASSIGN_OR_RETURN(const TableRef ref, session.resolve(name));
  HOST_ASSIGN_OR_RETURN(std::optional<TableSchema> schema, ref.store->findTable(ref.name));
  if (!schema) return Status::error(kNoSuchTable, "Table " + std::string(name) + " does not exist");
  return dropClaimed(session, ref, *schema);
}

}  // namespace

bool Table::deleteTable() {
  return session_->errors().report(
      name_.empty() ? Status::error(kNoSuchTable, "The table handle names no table")
                    : deleteNamed(*session_, name_));
}

Status createTable(Session& session, std::string_view name, const TableSchema& schema) {
  HOST_ASSIGN_OR_RETURN(const TableRef ref, session.resolve(name));
  TableSchema named = schema;
  // The definition is stored under the resolved name, whatever name the caller's schema carried.
  named.name = ref.name;
  return ref.store->createTable(named);
}

bool createTableLike(Session& session, std::string_view name, const TCursor& like, int keyFields,
                     Table* handle) {
  auto run = [&]() -> Status {
    if (!like.isOpen())
      return Status::error(kNoSuchTable,
                           "Cannot create " + std::string(name) + ": the model cursor is not open");
    HOST_ASSIGN_OR_RETURN(const TableRef ref, session.resolve(name));
    TableSchema schema;
    schema.name = ref.name;
    schema.fields = like.schema().fields;
    // With three fields, 0 to 3 key fields are accepted; 0 makes a table without a key.
    if (keyFields < 0 || keyFields > static_cast<int>(schema.fields.size())) {
      return Status::error(kBadValue, "Cannot create " + ref.name + ": it has no " +
                                          std::to_string(keyFields) + " key fields");
    }
    schema.keyFields = keyFields;
    // The model, the name and the key count have been checked and the fields copied by now, so a
    // bad request fails before the existing table is dropped.
    HOST_ASSIGN_OR_RETURN(std::optional<TableSchema> existing, ref.store->findTable(ref.name));
    if (existing) HOST_RETURN_IF_ERROR(dropClaimed(session, ref, *existing));
    return ref.store->createTable(schema);
  };
  if (!session.errors().report(run())) return false;
  // The handle is touched only after the table has been made; null means the caller wants none.
  return !handle || handle->attach(name);
}

}  // namespace host
