/*
 * Builds the paths of a directory store's files, gives files an exact mode and reports the ones
 * this account cannot write. shareWithGroup runs the whole list from storeFiles through
 * openWithMode, and makeFile sends one new path through the same helper. The checks make and
 * change no file: they return or collect sentences that name the owner, as accountName gives it.
 */
#include "host/sqlite/store_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/text.h"

namespace host::sqlite {

std::string lockFilePath(const std::string& directory, std::string_view table) {
  return directory + "/" + toUpperAscii(table) + ".lock";
}

std::vector<std::string> storeFiles(const std::string& directory,
                                    const std::vector<std::string>& tables) {
  const std::string database = directory + "/" + kDatabaseFileName;
  std::vector<std::string> files = {database, database + kWalSuffix, database + kShmSuffix};
  for (const std::string& table : tables) files.push_back(lockFilePath(directory, table));
  return files;
}

namespace {

// Opens `path` with `flags` (O_CREAT among them) and gives it exactly `mode`, which the umask
// takes bits off at its creation; the failures say what could not be done.
Status openWithMode(const std::string& path, int flags, mode_t mode, const std::string& openFailure,
                    const std::string& modeFailure) {
  // A symbolic link as the last part of the path makes the open fail, so the mode never lands on a
  // link's target. Without O_TRUNC an existing file keeps its contents.
  const int fd = ::open(path.c_str(), flags | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return Status::error(kStoreFault, openFailure + ": " + std::strerror(errno));
  // Works on the descriptor, so the mode goes to the very file opened. On a file that already
  // existed this succeeds only for its owner or a privileged account.
  const int rc = ::fchmod(fd, mode);
  // Kept before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (rc != 0) return Status::error(kStoreFault, modeFailure + ": " + std::strerror(error));
  return Status::ok();
}

}  // namespace

Status shareWithGroup(const std::string& directory, const std::vector<std::string>& tables) {
  constexpr mode_t kGroupReadWrite = 0660;
  // Stops at the first failure; the files handled before it keep their new mode.
  for (const std::string& path : storeFiles(directory, tables)) {
    HOST_RETURN_IF_ERROR(openWithMode(path, O_CREAT, kGroupReadWrite, "Cannot open " + path,
                                      "Cannot make " + path + " group-writable"));
  }
  return Status::ok();
}

mode_t newDatabaseMode(const std::string& directory) {
  struct stat st {};
  // A directory that cannot be examined counts as not group-writable and gives 0600.
  const bool groupWrites = ::stat(directory.c_str(), &st) == 0 && (st.st_mode & S_IWGRP) != 0;
  return groupWrites ? 0660 : 0600;
}

Status makeFile(const std::string& path, mode_t mode) {
  return openWithMode(path, O_CREAT | O_EXCL, mode, "Cannot create " + path,
                      "Cannot set the mode of " + path);
}

std::string accountName(uid_t uid) {
  // getpwuid returns storage that a later call may overwrite, so the name is copied into the
  // result at once.
  if (const passwd* account = ::getpwuid(uid)) return account->pw_name;
  return "the account " + std::to_string(uid);
}

std::optional<std::string> notWritableForYou(const std::string& path, const std::string& what) {
  // errno is read only after access has failed, so it holds access's error and not stat's.
  struct stat st {};
  // On a read-only file system nobody may write it: the store as a whole is read-only.
  if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), W_OK) == 0 || errno == EROFS)
    return std::nullopt;
  return "The store's " + what + " " + path + " belongs to " + accountName(st.st_uid) +
         " and is not writable for you";
}

std::optional<std::string> unwritableCompanion(const std::string& databasePath) {
  if (auto wal = notWritableForYou(databasePath + kWalSuffix, "write-ahead file")) return wal;
  return notWritableForYou(databasePath + kShmSuffix, "shared-memory file");
}

void checkFileAccess(const std::string& databasePath, const std::vector<std::string>& lockFiles,
                     std::vector<std::string>& problems) {
  for (const auto& [suffix, what] :
       {std::pair{kWalSuffix, "write-ahead file"}, std::pair{kShmSuffix, "shared-memory file"}}) {
    if (auto problem = notWritableForYou(databasePath + suffix, what))
      problems.push_back(*problem + ": no change can be stored until it is");
  }
  for (const std::string& path : lockFiles) {
    // Without O_CREAT a missing lock file stays missing instead of being made with this account's
    // umask.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    if (errno == ENOENT || errno == EROFS) continue;
    // lstat and the account lookup below may change errno before the message uses it.
    const int error = errno;
    struct stat st {};
    const std::string owner =
        ::lstat(path.c_str(), &st) == 0 ? " belongs to " + accountName(st.st_uid) + " and" : "";
    problems.push_back("The store's lock file " + path + owner +
                       " cannot be opened for reading and writing: " + std::strerror(error) +
                       "; its table's records cannot be locked");
  }
}

}  // namespace host::sqlite
