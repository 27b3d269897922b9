#include "host/store_factory.h"

#include <cctype>

#include "host/postgres/postgres_table_store.h"
#include "host/sqlite/sqlite_table_store.h"
#include "host/sqlite/store_copy.h"
#include "host/sqlite/store_files.h"

namespace host {

StoreLocation StoreLocation::fromText(std::string text) {
  const bool uri = text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const std::size_t word = i;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
    ++i;
  while (i < text.size() && text[i] == ' ') ++i;
  const bool keywords = i > word && i < text.size() && text[i] == '=';
  return uri || keywords ? server(std::move(text)) : directory(std::move(text));
}

StoreLocation StoreLocation::asRole(std::string name) const {
  StoreLocation copy = *this;
  if (kind == Kind::kServer) copy.role = std::move(name);
  return copy;
}

std::string StoreLocation::describe() const {
  if (kind == Kind::kDirectory) return text;
  return role.empty() ? "the database server" : "the database server (as " + role + ")";
}

Status openStore(const StoreLocation& where, StoreOpen mode, std::string& userName,
                 std::unique_ptr<TableStore>& out) {
  if (where.kind == StoreLocation::Kind::kServer) {
    std::unique_ptr<postgres::PostgresTableStore> store;
    HOST_RETURN_IF_ERROR(postgres::PostgresTableStore::open(
        where.text, where.role,
        mode == StoreOpen::kCreate    ? postgres::PostgresTableStore::OpenMode::kCreate
        : mode == StoreOpen::kUpgrade ? postgres::PostgresTableStore::OpenMode::kUpgrade
                                      : postgres::PostgresTableStore::OpenMode::kExisting,
        store));
    if (std::optional<std::string> known = store->authenticatedUser()) userName = *known;
    out = std::move(store);
    return Status::ok();
  }
  std::unique_ptr<sqlite::SqliteTableStore> store;
  HOST_RETURN_IF_ERROR(sqlite::SqliteTableStore::open(
      where.text,
      mode == StoreOpen::kCreate ? sqlite::SqliteTableStore::OpenMode::kCreate
                                 : sqlite::SqliteTableStore::OpenMode::kExisting,
      store));
  if (std::optional<std::string> known = store->authenticatedUser()) userName = *known;
  out = std::move(store);
  return Status::ok();
}

Status shareDirectoryStoreWithGroup(const std::string& directory,
                                    const std::vector<std::string>& tables) {
  return sqlite::shareWithGroup(directory, tables);
}

Status copyDirectoryStore(const std::string& directory, const std::string& destination,
                          const StoreCopyProgress& progress) {
  return sqlite::copyStore(directory, destination, progress);
}

}  // namespace host
