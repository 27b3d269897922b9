#pragma once
// The files of an embedded store's directory as the accounts that share it see them: the mode a
// new file is made with, whatever the umask, and which files this account cannot write. Clerks
// are separate accounts sharing the directory through a group, so a file one of them makes
// must be writable by the others, and one that is not must be named with its owner.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/status.h"

namespace host::sqlite {

// The database file's name inside a store's directory.
constexpr const char* kDatabaseFileName = "tables.sqlite";
// SQLite's names for the files it keeps beside a database in WAL mode.
constexpr const char* kWalSuffix = "-wal";
constexpr const char* kShmSuffix = "-shm";

// The lock file of `table` in `directory` (MASTER.DB.lock: the name in upper case).
std::string lockFilePath(const std::string& directory, std::string_view table);

// The files of the store in `directory` with the tables `tables`: the database, its -wal and
// -shm, and each table's lock file.
std::vector<std::string> storeFiles(const std::string& directory,
                                    const std::vector<std::string>& tables);

// Gives every one of storeFiles mode 0660, making those missing (empty, which SQLite reads as
// no pending writes and no shared memory yet): each clerk of the directory's group can then
// write them all, and none is ever made by a clerk, with his umask and his group.
[[nodiscard]] Status shareWithGroup(const std::string& directory,
                                    const std::vector<std::string>& tables);

// The mode of a database file made in `directory`: read-write for the owner, and for the
// group too when the directory lets the group write in it; never for others.
mode_t newDatabaseMode(const std::string& directory);

// Makes the file `path`, which must not exist (a link there, even a dangling one, is not
// followed), with exactly `mode`: the umask takes no part.
[[nodiscard]] Status makeFile(const std::string& path, mode_t mode);

// "ben", or "the account 1234" when the account has no name.
std::string accountName(uid_t uid);

// When `path` exists and this account may not write it: "The store's <what> <path> belongs to
// <owner> and is not writable for you". Nothing when it is missing or writable, or when it
// lies on a read-only file system (no account may write it: the store is read-only).
std::optional<std::string> notWritableForYou(const std::string& path, const std::string& what);

// The first of the database's -wal and -shm files that exists and that this account may not
// write, said as notWritableForYou says it. With such a file the database cannot be written.
std::optional<std::string> unwritableCompanion(const std::string& databasePath);

// What `invoicectl check` reports about the files of the store whose database is
// `databasePath`: a -wal or -shm this account cannot write, and any of `lockFiles` that
// exists and that this account cannot open for reading and writing (its record locks could
// not be taken). A read-only file system is no such problem: the store is read-only.
void checkFileAccess(const std::string& databasePath, const std::vector<std::string>& lockFiles,
                     std::vector<std::string>& problems);

}  // namespace host::sqlite
