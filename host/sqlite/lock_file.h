#pragma once
// Record locks in a lock file beside a table: one byte per record, at an offset that
// identifies the record for good. Open-file-description locks belong to this open file, so
// two sessions in one process exclude each other, and the kernel drops them when the holder's
// process ends, however it ends.

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "host/status.h"

namespace host::sqlite {

class LockFile {
 public:
  enum class Mode { kShared, kExclusive };

  // Opens the lock file at `path`, making it when missing with the permission bits of the
  // database file `database` (and, made by root, its owner), as SQLite makes the database's
  // -wal and -shm: whoever may write the tables may take their locks, whatever the umask of
  // the account that happened to make the file. An existing file keeps its mode.
  [[nodiscard]] static Status open(const std::string& path, const struct stat& database,
                                   std::unique_ptr<LockFile>& out);
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Takes or converts the lock on one byte without waiting. kRecordLocked when another open
  // file holds a conflicting lock; kStoreFault, naming the file's owner, for an exclusive lock
  // in a file this account could open only for reading.
  [[nodiscard]] Status tryLock(off_t offset, Mode mode);
  void unlock(off_t offset);
  // Whether another open file holds a lock on the byte that an exclusive lock would meet.
  // Takes nothing, so it never disturbs the holder nor a taker; this file's own locks never
  // count.
  // With `length`, whether it holds one on any of the `length` bytes from `offset`.
  [[nodiscard]] Status heldByOther(off_t offset, bool& held, off_t length = 1);
  // Fails (kStoreFault) once the path names another file than the one opened, or none: the
  // locks of this file then exclude nobody who opens the path afresh.
  [[nodiscard]] Status requireSameFile() const;

 private:
  LockFile(int fd, std::string path, dev_t device, ino_t inode, std::string readOnly)
      : fd_(fd),
        path_(std::move(path)),
        device_(device),
        inode_(inode),
        readOnly_(std::move(readOnly)) {}
  int fd_;
  std::string path_;
  dev_t device_;  // the file opened
  ino_t inode_;
  std::string readOnly_;  // why the file is open for reading only; empty when it is not
};

}  // namespace host::sqlite
