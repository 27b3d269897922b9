/*
 * Decides from a piece of text whether a store is a directory or a database server, and opens it
 * with the matching implementation. StoreLocation::fromText chooses the kind; for a server, the
 * schema setting is cut out of the connection text and kept apart, since openStore passes it on
 * separately. openStore then hands back either implementation as a TableStore. The last two
 * functions serve directory stores only and forward to the SQLite side.
 */
#include "host/store_factory.h"

#include <cctype>

#include "host/postgres/postgres_table_store.h"
#include "host/sqlite/sqlite_table_store.h"
#include "host/sqlite/store_copy.h"
#include "host/sqlite/store_files.h"

namespace host {

namespace {

constexpr std::string_view kSchemaKeyword = "schema";

// Takes the schema=NAME parameter out of a URI's query.
void takeFromUri(std::string& uri, std::string& schema) {
  const std::size_t query = uri.find('?');
  if (query == std::string::npos) return;
  std::string kept;
  std::size_t at = query + 1;
  // The bound includes the text's size, so an empty last parameter, as after a trailing '&', is
  // still visited and dropped. The loop ends because at always moves past end.
  while (at <= uri.size()) {
    std::size_t end = uri.find('&', at);
    if (end == std::string::npos) end = uri.size();
    const std::string_view param(uri.data() + at, end - at);
    const std::size_t eq = param.find('=');
    // From "?a=1&schema=x&b=2" this takes x and leaves "?a=1&b=2". If the parameter is repeated,
    // the last one wins.
    if (eq != std::string_view::npos && param.substr(0, eq) == kSchemaKeyword) {
      schema = std::string(param.substr(eq + 1));
    } else if (!param.empty()) {
      kept += (kept.empty() ? "" : "&") + std::string(param);
    }
    at = end + 1;
  }
  // The views into uri are no longer used here, so it can be replaced. The '?' goes too when no
  // parameter is left.
  uri = uri.substr(0, query) + (kept.empty() ? "" : "?" + kept);
}

// Takes the schema = value pair out of keyword=value text, reading values as the client
// library does: quoted with single quotes, a backslash escaping the next character.
void takeFromKeywords(std::string& text, std::string& schema) {
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  while (true) {
    skipSpace();
    if (i >= text.size()) return;
    // Marks where the pair begins, so that the whole of it can be erased once its value has been
    // read.
    const std::size_t start = i;
    while (i < text.size() && text[i] != '=' && !std::isspace(static_cast<unsigned char>(text[i])))
      ++i;
    const std::string key = text.substr(start, i - start);
    skipSpace();
    if (i >= text.size() || text[i] != '=') return;  // malformed: the client library says so
    ++i;
    skipSpace();
    std::string value;
    const bool quoted = i < text.size() && text[i] == '\'';
    if (quoted) ++i;
    while (i < text.size()) {
      const char c = text[i];
      // A quoted value runs to the closing quote and may hold spaces; an unquoted one ends at the
      // first space.
      if (quoted ? c == '\'' : std::isspace(static_cast<unsigned char>(c)) != 0) break;
      // Steps over the backslash so that the next character is taken as it is, even a quote. A
      // backslash at the very end of the text stands for itself.
      if (c == '\\' && i + 1 < text.size()) ++i;
      value += text[i++];
    }
    if (quoted && i < text.size()) ++i;
    if (key == kSchemaKeyword) {
      // In "host=a schema='x y' user=b" the pair starts at 7 and is erased with the space after
      // it, leaving "host=a user=b". Scanning resumes at 7, where user now begins. Other pairs
      // keep their quotes and escapes in the text.
      schema = value;
      skipSpace();
      text.erase(start, i - start);
      i = start;
    }
  }
}

}  // namespace

StoreLocation StoreLocation::server(std::string conninfo) {
  StoreLocation where{Kind::kServer, std::move(conninfo), {}};
  // rfind with position 0 can only match at the start, so this tests for a prefix.
  if (where.text.rfind("postgresql://", 0) == 0 || where.text.rfind("postgres://", 0) == 0)
    takeFromUri(where.text, where.schema);
  else
    takeFromKeywords(where.text, where.schema);
  return where;
}

StoreLocation StoreLocation::fromText(std::string text) {
  const bool uri = text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const std::size_t word = i;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
    ++i;
  while (i < text.size() && text[i] == ' ') ++i;
  // Keyword text starts with a word directly followed, spaces aside, by '='. So "host = db" is a
  // server, while "/srv/store" has no leading word and "data/a=b" meets '/' before '=', which
  // makes both directories.
  const bool keywords = i > word && i < text.size() && text[i] == '=';
  return uri || keywords ? server(std::move(text)) : directory(std::move(text));
}

StoreLocation StoreLocation::asRole(std::string name) const {
  StoreLocation copy = *this;
  // Roles exist only on a server; for a directory the name is dropped and the copy equals the
  // original.
  if (kind == Kind::kServer) copy.role = std::move(name);
  return copy;
}

std::string StoreLocation::describe() const {
  if (kind == Kind::kDirectory) return text;
  // The connection text stays out of the description, as it may hold a password.
  return role.empty() ? "the database server" : "the database server (as " + role + ")";
}

// On failure userName and out are left as they were, since both are set only after the store has
// opened.
Status openStore(const StoreLocation& where, StoreOpen mode, std::string& userName,
                 std::unique_ptr<TableStore>& out) {
  if (where.kind == StoreLocation::Kind::kServer) {
    if (mode == StoreOpen::kPrivate)
      return Status::error(kBadValue, "A private store is kept in a directory, not on a server");
    std::unique_ptr<postgres::PostgresTableStore> store;
    // Private mode was refused above, so the last branch stands for existing stores only.
    HOST_RETURN_IF_ERROR(postgres::PostgresTableStore::open(
        where.text, where.role, where.schema,
        mode == StoreOpen::kCreate    ? postgres::PostgresTableStore::OpenMode::kCreate
        : mode == StoreOpen::kUpgrade ? postgres::PostgresTableStore::OpenMode::kUpgrade
                                      : postgres::PostgresTableStore::OpenMode::kExisting,
        store));
    // The caller's name stands unless the store knows who was authenticated.
    if (std::optional<std::string> known = store->authenticatedUser()) userName = *known;
    out = std::move(store);
    return Status::ok();
  }
  std::unique_ptr<sqlite::SqliteTableStore> store;
  // An upgrade has no mode of its own here: a directory store is then opened as an existing one.
  HOST_RETURN_IF_ERROR(sqlite::SqliteTableStore::open(
      where.text,
      mode == StoreOpen::kCreate    ? sqlite::SqliteTableStore::OpenMode::kCreate
      : mode == StoreOpen::kPrivate ? sqlite::SqliteTableStore::OpenMode::kPrivate
                                    : sqlite::SqliteTableStore::OpenMode::kExisting,
      store));
  if (std::optional<std::string> known = store->authenticatedUser()) userName = *known;
  out = std::move(store);
  return Status::ok();
}

Status shareDirectoryStoreWithGroup(const std::string& directory,
                                    const std::vector<std::string>& tables) {
  // Only the lock files of the tables listed are covered; one of an unlisted table keeps its mode
  // or stays missing.
  return sqlite::shareWithGroup(directory, tables);
}

Status copyDirectoryStore(const std::string& directory, const std::string& destination,
                          const StoreCopyProgress& progress) {
  return sqlite::copyStore(directory, destination, progress);
}

}  // namespace host
