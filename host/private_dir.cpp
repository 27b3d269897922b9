/*
 * Gives a running form a directory that no other running form holds, by locking a marker file
 * inside it. The user's name is first turned into one path component, then numbered candidates are
 * tried in order: each is created if missing, checked for ownership, and only then opened and
 * locked. A candidate whose lock is held elsewhere is passed over; another failure ends the search
 * with an error. The resulting object owns the descriptor, and the lock lasts as long as that
 * stays open.
 */
#include "host/private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace host {
namespace {

constexpr int kMaxFormsPerUser = 16;

Status makeDirs(const std::string& path) {
  std::string partial;
  // Running to i == size() creates the last component too: "/a/b" makes "/a", then "/a/b". A
  // leading slash is skipped, as it would give an empty path.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      partial = path.substr(0, i);
      // EEXIST also comes back for a plain file or a link of that name, so success here does not
      // prove a directory; claim checks the last component afterwards.
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
        return Status::error(kStoreFault,
                             "Cannot create directory " + partial + ": " + std::strerror(errno));
      }
    }
  }
  return Status::ok();
}

// FNV-1a: fixed by its definition, so a user's directory is the same in every run and build.
std::uint64_t nameHash(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Fills from the last digit backwards, so the width is fixed: 0xab gives fourteen zeros and then
// "ab".
std::string hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (auto digit = out.rbegin(); digit != out.rend(); ++digit, value >>= 4)
    *digit = kDigits[value & 0xf];
  return out;
}

// The private directory holds the copies a rollback restores from: it must be this account's
// own, so that no other account can read or change them, or plant a link that sends them (and
// the rollback's writes) elsewhere.
Status checkOwnDirectory(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report on its target.
  if (::lstat(path.c_str(), &st) != 0)
    return Status::error(kStoreFault, "Cannot read " + path + ": " + std::strerror(errno));
  std::string why;
  if (S_ISLNK(st.st_mode)) {
    why = "it is a symbolic link";
  } else if (!S_ISDIR(st.st_mode)) {
    why = "it is no directory";
  } else if (st.st_uid != ::geteuid()) {
    why = "it belongs to another account";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = "other accounts may write to it";
  }
  if (why.empty()) return Status::ok();
  return Status::error(kNotAllowed, "The private directory " + path + " is refused: " + why +
                                        ". It must be a directory of this account's own, that "
                                        "no other account can write to");
}

}  // namespace

std::string PrivateDir::safeComponent(const std::string& user) {
  std::string out;
  for (char c : user) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    out += ok ? c : '_';
  }
  // An empty name or one of dots alone would name the root or its parent: ".." becomes "_..".
  if (out.empty() || out.find_first_not_of('.') == std::string::npos) out = "_" + out;
  if (out.size() > kMaxComponentLength) {
    // The hash is taken of the name as given, before characters were replaced. The suffix has 17
    // characters, so 111 of the cleaned name are kept.
    const std::string suffix = "-" + hex16(nameHash(user));
    out.resize(kMaxComponentLength - suffix.size());
    out += suffix;
  }
  return out;
}

Status PrivateDir::claim(const std::string& root, const std::string& user,
                         std::unique_ptr<PrivateDir>& out) {
  const std::string base = root + "/" + safeComponent(user);
  for (int n = 1; n <= kMaxFormsPerUser; ++n) {
    const std::string path = n == 1 ? base : base + "." + std::to_string(n);
    HOST_RETURN_IF_ERROR(makeDirs(path));
    HOST_RETURN_IF_ERROR(checkOwnDirectory(path));
    const std::string marker = path + "/.in-use";
    const int fd = ::open(marker.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
      return Status::error(kStoreFault, "Cannot open " + marker + ": " + std::strerror(errno));
    struct flock fl;
    // Zeroing also sets l_pid, which must be 0 for the F_OFD commands, and l_start, so the lock
    // covers byte 0.
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    // The lock belongs to this open file description, not to the process, so a second claim within
    // the same process is refused as well.
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) {
      out.reset(new PrivateDir(fd, path));
      return Status::ok();
    }
    // Saved first, since close may change errno.
    const int err = errno;
    ::close(fd);
    if (err != EAGAIN && err != EACCES) {
      return Status::error(kStoreFault, "Cannot claim " + path + ": " + std::strerror(err));
    }
  }
  return Status::error(kPrivateDirInUse, "Too many forms of user " + user +
                                             " are running: every private directory under " + root +
                                             " is in use");
}

// Closing the descriptor gives up the lock; the directory and its marker file stay for the next
// claim.
PrivateDir::~PrivateDir() { ::close(fd_); }

}  // namespace host
