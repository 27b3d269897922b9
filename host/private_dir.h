#pragma once
// A user's private directory, claimed for one running form: while one form holds it, a second
// form of the same user is given a directory of its own (<user>.2, <user>.3, ...). The claim is
// a lock that ends with the form's process, so a crashed form's directory is free again.

#include <cstddef>
#include <memory>
#include <string>

#include "host/status.h"

namespace host {

class PrivateDir {
 public:
  // Claims a private directory for `user` under `root`, creating both as needed.
  // kPrivateDirInUse when every candidate is held by another running form.
  [[nodiscard]] static Status claim(const std::string& root, const std::string& user,
                                    std::unique_ptr<PrivateDir>& out);
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  const std::string& path() const { return path_; }

  // `user` made safe as one path component: only letters, digits, '.', '_' and '-' remain, and
  // at most kMaxComponentLength of them. A longer name is cut short and ends in a hash of the
  // whole name, so that two long names that begin alike still have directories of their own.
  static std::string safeComponent(const std::string& user);
  // Leaves room for the suffix of a second form (".16") within a file system's name limit.
  static constexpr std::size_t kMaxComponentLength = 128;

 private:
  PrivateDir(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace host
