#include "host/sqlite/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/sqlite/store_files.h"

namespace host::sqlite {

namespace {
struct flock byteLock(short type, off_t offset) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  return fl;  // l_pid stays 0, as open-file-description locks require
}
}  // namespace

Status LockFile::open(const std::string& path, const struct stat& database,
                      std::unique_ptr<LockFile>& out) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    const mode_t mode = database.st_mode & 0666;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      // Only the new file is given the database's mode and owner; the umask took bits off.
      if (::fchmod(fd, mode) != 0 ||
          (::geteuid() == 0 && ::fchown(fd, database.st_uid, database.st_gid) != 0)) {
        const int error = errno;
        ::close(fd);
        return Status::error(kStoreFault,
                             "Cannot set up lock file " + path + ": " + std::strerror(error));
      }
    } else if (errno == EEXIST) {  // made meanwhile by another form
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
  }
  // On a read-only store an existing lock file still takes the shared locks of reading; the
  // record locks it cannot take are refused with the reason (see tryLock).
  std::string readOnly;
  if (fd < 0 && (errno == EROFS || errno == EACCES)) {
    readOnly = errno == EROFS ? "The lock file " + path + " is on a read-only file system"
                              : notWritableForYou(path, "lock file")
                                    .value_or("The lock file " + path + " is not writable for you");
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    return Status::error(kStoreFault,
                         "Cannot open lock file " + path + ": " + std::strerror(errno));
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int error = errno;
    ::close(fd);
    return Status::error(kStoreFault,
                         "Cannot open lock file " + path + ": " + std::strerror(error));
  }
  out.reset(new LockFile(fd, path, opened.st_dev, opened.st_ino, std::move(readOnly)));
  return Status::ok();
}

LockFile::~LockFile() { ::close(fd_); }

Status LockFile::tryLock(off_t offset, Mode mode) {
  // The kernel would refuse a write lock on a file open for reading with EBADF, which says
  // nothing of the cause.
  if (mode == Mode::kExclusive && !readOnly_.empty())
    return Status::error(kStoreFault, readOnly_ + ": its records cannot be locked");
  struct flock fl = byteLock(mode == Mode::kExclusive ? F_WRLCK : F_RDLCK, offset);
  for (;;) {
    if (fcntl(fd_, F_OFD_SETLK, &fl) == 0) return Status::ok();
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES)
      return Status::error(kRecordLocked, "held by another user");
    return Status::error(kStoreFault, "Cannot lock in " + path_ + ": " + std::strerror(errno));
  }
}

void LockFile::unlock(off_t offset) {
  struct flock fl = byteLock(F_UNLCK, offset);
  while (fcntl(fd_, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
  }
}

Status LockFile::heldByOther(off_t offset, bool& held, off_t length) {
  struct flock fl = byteLock(F_WRLCK, offset);
  fl.l_len = length;
  while (fcntl(fd_, F_OFD_GETLK, &fl) != 0) {
    if (errno != EINTR)
      return Status::error(kStoreFault,
                           "Cannot test a lock in " + path_ + ": " + std::strerror(errno));
  }
  held = fl.l_type != F_UNLCK;
  return Status::ok();
}

Status LockFile::requireSameFile() const {
  struct stat now {};
  if (::stat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_)
    return Status::ok();
  return Status::error(kStoreFault, "The lock file " + path_ +
                                        " is no longer the file this form opened (it was deleted "
                                        "or replaced): changes are refused; close the form and "
                                        "open it again");
}

}  // namespace host::sqlite
