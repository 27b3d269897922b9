#pragma once
// A fresh directory for one benchmark run, beside the benchmark program (so on the disk the
// build lives on, where commits really reach the disk), removed with everything in it.
// INVOICEFORM_BENCH_DIR names another parent directory.

#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace bench {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (parent() / "table-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("cannot create a directory under " + parent().string());
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

  static std::filesystem::path parent() {
    if (const char* dir = std::getenv("INVOICEFORM_BENCH_DIR"); dir && *dir) return dir;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
  }

  // True when `dir` lies in memory (tmpfs), where commits cost nothing like a disk's.
  static bool inMemory(const std::filesystem::path& dir) {
    struct statfs fs;
    constexpr long kTmpfsMagic = 0x01021994;
    return statfs(dir.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kTmpfsMagic;
  }

 private:
  std::string path_;
};

}  // namespace bench
