#pragma once
// Counts the disk flushes (fsync/fdatasync through SQLite's xSync) of every SQLite file this
// process opens, the stores and any raw connection alike, so that the benchmarks and tests can
// hold a step to its flush budget. Install once, before the first connection opens.

#include <cstdint>

namespace host::sqlite {

// Makes a counting wrapper of the default file system SQLite's default, once. Throws
// std::runtime_error when SQLite refuses it.
void installSyncCounter();

// Syncs counted since installSyncCounter(); 0 before.
std::int64_t syncCount();
bool syncCounterInstalled();
// Of those, the flushes of checkpoints (the log's contents copied into the database file, now
// and then, whatever wrote them): a database file is flushed only then, each time after its
// log.
std::int64_t checkpointSyncCount();

}  // namespace host::sqlite
