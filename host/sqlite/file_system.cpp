#include "host/sqlite/file_system.h"

#include <sys/vfs.h>

namespace host::sqlite {

const char* networkFileSystemName(unsigned long type) {
  // Magic numbers of linux/magic.h, spelled out so that the kernel headers are not needed.
  switch (type) {
    case 0x6969UL:  // NFS_SUPER_MAGIC
      return "NFS";
    case 0x517BUL:      // SMB_SUPER_MAGIC
    case 0xFF534D42UL:  // CIFS_MAGIC_NUMBER
    case 0xFE534D42UL:  // SMB2_MAGIC_NUMBER
      return "SMB/CIFS";
    case 0x564C:  // NCP_SUPER_MAGIC
      return "NetWare";
    case 0x5346414FUL:  // AFS_FS_MAGIC
    case 0x6B414653UL:  // AFS_SUPER_MAGIC
      return "AFS";
    default:
      return nullptr;
  }
}

std::optional<std::string> networkFileSystemOf(const std::string& directory) {
  struct statfs st;
  if (::statfs(directory.c_str(), &st) != 0) return std::nullopt;
  const char* name = networkFileSystemName(static_cast<unsigned long>(st.f_type));
  if (!name) return std::nullopt;
  return std::string(name);
}

}  // namespace host::sqlite
