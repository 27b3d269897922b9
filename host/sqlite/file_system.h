#pragma once
// Which file system a store's directory lies on. The embedded store serves the users of one
// machine: SQLite's WAL keeps its shared memory in a file that network file systems do not
// share between machines, so two computers writing one store there would damage it.

#include <optional>
#include <string>

namespace host::sqlite {

// The name of the network file system whose statfs type is `type` ("NFS", "SMB/CIFS"), or
// nullptr for a local one.
const char* networkFileSystemName(unsigned long type);

// The network file system `directory` lies on, or nullopt when it is local or cannot be told.
std::optional<std::string> networkFileSystemOf(const std::string& directory);

}  // namespace host::sqlite
