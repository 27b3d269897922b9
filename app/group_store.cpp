/*
 * Creates store directories with exact permission bits and opens a finished store to a group. The
 * two directory makers share one helper and differ only in the modes they pass.
 * shareStoreWithGroup works on a store that is already there, so it has to come after the
 * directory is made and the tables are installed. Failures come back as a Status, while a
 * directory without the setgid bit only yields a warning.
 */
#include "app/group_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "data/invoice_tables.h"
#include "host/store_factory.h"

namespace app {

using host::Status;

namespace {

// Makes `directory` and its missing parents, the last `last` and the others `parents`.
Status makeDirectory(const std::string& directory, mode_t last, mode_t parents) {
  struct stat st {};
  // Whatever already stands at this path keeps its mode, so a second call changes nothing.
  if (::stat(directory.c_str(), &st) == 0) return Status::ok();
  // Cuts the path at each '/' and at its end: /srv/a gives /srv, then /srv/a. Starting at 1 keeps
  // a leading '/' from yielding an empty name.
  for (std::size_t i = 1; i <= directory.size(); ++i) {
    if (i != directory.size() && directory[i] != '/') continue;
    const std::string partial = directory.substr(0, i);
    const bool isLast = i == directory.size();
    // Made closed to others first; the chmod below then opens it as far as its final mode.
    if (::mkdir(partial.c_str(), 0700) != 0) {
      // A parent that is already there is passed over before the chmod, so its mode stays.
      if (errno == EEXIST) continue;
      return Status::error(host::kStoreFault,
                           "Cannot create " + partial + ": " + std::strerror(errno));
    }
    // mkdir takes the umask off and never sets the setgid bit itself.
    if (::chmod(partial.c_str(), isLast ? last : parents) != 0) {
      return Status::error(host::kStoreFault,
                           "Cannot set the mode of " + partial + ": " + std::strerror(errno));
    }
  }
  return Status::ok();
}

}  // namespace

Status makeGroupDirectory(const std::string& directory) {
  return makeDirectory(directory, 02770, 0755);
}

Status makeOwnDirectory(const std::string& directory) {
  return makeDirectory(directory, 0700, 0700);
}

host::StatusOr<std::vector<std::string>> shareStoreWithGroup(const std::string& directory) {
  std::vector<std::string> tables;
  // Taken from the shared schemas, so a table added there is shared here too.
  for (const host::TableSchema& schema : data::sharedSchemas()) tables.push_back(schema.name);
  HOST_RETURN_IF_ERROR(host::shareDirectoryStoreWithGroup(directory, tables));
  std::vector<std::string> warnings;
  struct stat st {};
  if (::stat(directory.c_str(), &st) == 0 && (st.st_mode & S_ISGID) == 0) {
    warnings.push_back(
        directory + " is not setgid (chmod g+s " + directory +
        "): a file a clerk's form makes in it later, such as a -wal or -shm file SQLite makes "
        "again or the lock file of a new table, then takes that clerk's own group instead of "
        "the directory's, and the other clerks cannot write it");
  }
  return warnings;
}

}  // namespace app
