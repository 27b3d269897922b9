#pragma once
// invoicectl init DIR sets a directory up for the clerks of one group, each an account of his
// own: the directory 2770 when init makes it, and every file of the store made up front,
// group read-write, so that no clerk's umask or group decides who can write it.

#include <string>
#include <vector>

#include "host/status.h"
#include "host/status_or.h"

namespace app {

// Makes `directory` 2770 (setgid: what is made in it takes its group) when it is missing; its
// missing parents 0755, so that the group can reach it. An existing directory is left as it is.
[[nodiscard]] host::Status makeGroupDirectory(const std::string& directory);
// Makes `directory` and its missing parents 0700, for a store that is one account's own (the
// default one under its home directory): its files are then made 0600. An existing directory
// is left as it is.
[[nodiscard]] host::Status makeOwnDirectory(const std::string& directory);

// After the tables are installed: the database, its -wal and -shm and the four tables' lock
// files are made group read-write (0660). Answers the warnings, what is left for the office to
// do: a directory that is not setgid.
host::StatusOr<std::vector<std::string>> shareStoreWithGroup(const std::string& directory);

}  // namespace app
