#pragma once
// Counts the durable syncs (fsync/fdatasync through SQLite's xSync) of every SQLite file this
// process opens, the form's stores and the raw baselines alike, so that a benchmark can print
// how many syncs each side of a step cost beside its ratio. Install once, before the first
// connection opens.

#include <cstdint>

namespace bench {

// Makes a counting wrapper of the default file system SQLite's default, once. Throws
// std::runtime_error when SQLite refuses it.
void installSyncCounter();

// Syncs counted since installSyncCounter(); 0 before.
std::int64_t syncCount();
bool syncCounterInstalled();

}  // namespace bench
