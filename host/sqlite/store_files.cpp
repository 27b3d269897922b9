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

Status shareWithGroup(const std::string& directory, const std::vector<std::string>& tables) {
  constexpr mode_t kGroupReadWrite = 0660;
  for (const std::string& path : storeFiles(directory, tables)) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kGroupReadWrite);
    if (fd < 0)
      return Status::error(kStoreFault, "Cannot open " + path + ": " + std::strerror(errno));
    const int rc = ::fchmod(fd, kGroupReadWrite);
    const int error = errno;
    ::close(fd);
    if (rc != 0)
      return Status::error(kStoreFault,
                           "Cannot make " + path + " group-writable: " + std::strerror(error));
  }
  return Status::ok();
}

mode_t newDatabaseMode(const std::string& directory) {
  struct stat st {};
  const bool groupWrites = ::stat(directory.c_str(), &st) == 0 && (st.st_mode & S_IWGRP) != 0;
  return groupWrites ? 0660 : 0600;
}

Status makeFile(const std::string& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0)
    return Status::error(kStoreFault, "Cannot create " + path + ": " + std::strerror(errno));
  // The umask has taken bits off the mode given to open.
  const int rc = ::fchmod(fd, mode);
  const int error = errno;
  ::close(fd);
  if (rc != 0)
    return Status::error(kStoreFault,
                         "Cannot set the mode of " + path + ": " + std::strerror(error));
  return Status::ok();
}

std::string accountName(uid_t uid) {
  if (const passwd* account = ::getpwuid(uid)) return account->pw_name;
  return "the account " + std::to_string(uid);
}

std::optional<std::string> notWritableForYou(const std::string& path, const std::string& what) {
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
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    if (errno == ENOENT || errno == EROFS) continue;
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
