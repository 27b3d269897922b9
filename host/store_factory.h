#pragma once
// Where the shared tables live, and opening a store there without naming its kind in the
// caller: a directory holds the embedded store (the users of one machine), a connection string
// names a database server (users on several machines).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/status.h"
#include "host/table_store.h"

namespace host {

struct StoreLocation {
  enum class Kind { kDirectory, kServer };

  Kind kind = Kind::kDirectory;
  // The directory, or the server's connection string in any form the client library takes
  // ("postgresql://host/db", "host=... dbname=..."; "" for its environment variables).
  std::string text;
  // Server only: the database role to connect as, added to the connection string ("" : the
  // role the connection string or the client library's defaults give).
  std::string role;
  // Server only: the schema that holds the store, "public" unless the connection string names
  // another with the keyword schema ("host=db1 dbname=invoices schema=sales",
  // "postgresql://db1/invoices?schema=sales"). Opening the store refuses a name that is not
  // letters, digits and underscores beginning with a letter or underscore.
  std::string schema = "public";

  static StoreLocation directory(std::string path) {
    return {Kind::kDirectory, std::move(path), {}};
  }
  // The connection string less its schema keyword, which the client library does not know.
  static StoreLocation server(std::string conninfo);
  // The rule for text given by a user: a server when it begins with "postgresql://" or
  // "postgres://", or when its first word is keyword=value ("host=db1 dbname=invoices");
  // any other text is a directory.
  static StoreLocation fromText(std::string text);

  // The same place, for the database role `name` on a server; a directory is unchanged.
  StoreLocation asRole(std::string name) const;
  // For messages: the directory, or "the database server" with the role when one is set.
  // Never the connection string, which may carry a password.
  std::string describe() const;
};

enum class StoreOpen {
  kExisting,  // fails with kNoSuchTable when no tables were ever installed there
  kCreate,    // sets up an empty store when there is none (a directory must exist)
  // As kExisting, and also a store whose own bookkeeping an earlier version laid out, for
  // TableStore::upgradeLayout to bring up to date; nothing else may be done with it before.
  kUpgrade,
  // As kCreate, for a directory's store that only this program writes (a private directory):
  // tables dropped and made again under the same definition cost no change of its schema.
  kPrivate,
};

// Opens the store at `where`. `userName` is, on entry, the name the program runs under; on
// return, the name the store knows this user by: a server that authenticates its users gives
// the authenticated role, so that the name other users are shown cannot be chosen by a client.
[[nodiscard]] Status openStore(const StoreLocation& where, StoreOpen mode, std::string& userName,
                               std::unique_ptr<TableStore>& out);

// Lets every clerk of the group of `directory` write the store kept there with the tables
// `tables`: each of its files gets mode 0660, those missing are made (empty), so that none is
// ever made later by a clerk, with his umask and his group. For a store in a directory; a
// server keeps its files itself.
[[nodiscard]] Status shareDirectoryStoreWithGroup(const std::string& directory,
                                                  const std::vector<std::string>& tables);

// How far a copy of a store is: pages copied and pages in all.
using StoreCopyProgress = std::function<void(long long done, long long total)>;

// Copies the store in `directory` into `destination` while forms go on writing it, as of one
// moment (a commit made meanwhile is wholly in the copy or not at all); `destination` is an
// existing directory that holds no store yet (kTableExists, touching nothing, when it does).
// kNoSuchTable when `directory` holds no store; kStoreFault, with the cause, when either cannot
// be read or written (a partial copy is removed). For a store in a directory; a server's are
// copied by the server's own tools.
[[nodiscard]] Status copyDirectoryStore(const std::string& directory,
                                        const std::string& destination,
                                        const StoreCopyProgress& progress);

}  // namespace host
