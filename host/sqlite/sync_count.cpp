/*
 * Wraps SQLite's default file system in one that counts syncs and otherwise passes each call on.
 * installSyncCounter registers the wrapper; from then on SQLite opens files through xOpen here,
 * which opens the real file in the same block of memory and picks a method table for it. The file
 * methods forward to that inner file, and xSync adds to the shared counters first. Connections
 * opened before the installation keep the file system they started with and are not counted.
 */
#include "host/sqlite/sync_count.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace host::sqlite {

namespace {

// Atomic because connections on different threads may sync at the same time.
std::atomic<std::int64_t> syncs{0}, databaseFileSyncs{0};
// Null until installation, which makes it the mark of being installed as well as the target of
// xOpen.
sqlite3_vfs* real = nullptr;
// SQLite keeps a pointer to this after registration, so it must live as long as the process uses
// SQLite.
sqlite3_vfs counting;

// A file of the counting file system: our header, then the real file's own structure.
struct CountingFile {
  // Must stay the first member: SQLite holds a pointer to it and reads its method table there, and
  // the casts back to CountingFile rely on both having the same address.
  sqlite3_file base;
  bool databaseFile;
  // The real structure begins right behind this header, in the room that szOsFile reserves at
  // installation.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* inner(sqlite3_file* f) { return reinterpret_cast<CountingFile*>(f)->real(); }

int xClose(sqlite3_file* f) { return inner(f)->pMethods->xClose(inner(f)); }
int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
  return inner(f)->pMethods->xRead(inner(f), p, n, o);
}
int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
  return inner(f)->pMethods->xWrite(inner(f), p, n, o);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return inner(f)->pMethods->xTruncate(inner(f), size);
}
int xSync(sqlite3_file* f, int flags) {
  // Counted before the real call, so a sync that fails is counted too.
  ++syncs;
  if (reinterpret_cast<CountingFile*>(f)->databaseFile) ++databaseFileSyncs;
  return inner(f)->pMethods->xSync(inner(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return inner(f)->pMethods->xFileSize(inner(f), size);
}
int xLock(sqlite3_file* f, int l) { return inner(f)->pMethods->xLock(inner(f), l); }
int xUnlock(sqlite3_file* f, int l) { return inner(f)->pMethods->xUnlock(inner(f), l); }
int xCheckReservedLock(sqlite3_file* f, int* out) {
  return inner(f)->pMethods->xCheckReservedLock(inner(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
  return inner(f)->pMethods->xFileControl(inner(f), op, arg);
}
int xSectorSize(sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); }
int xDeviceCharacteristics(sqlite3_file* f) {
  return inner(f)->pMethods->xDeviceCharacteristics(inner(f));
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return inner(f)->pMethods->xShmMap(inner(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); }
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
  return inner(f)->pMethods->xShmUnmap(inner(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
  return inner(f)->pMethods->xFetch(inner(f), o, n, p);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
  return inner(f)->pMethods->xUnfetch(inner(f), o, p);
}

const sqlite3_io_methods kMethodsV3 = {3,
                                       xClose,
                                       xRead,
                                       xWrite,
                                       xTruncate,
                                       xSync,
                                       xFileSize,
                                       xLock,
                                       xUnlock,
                                       xCheckReservedLock,
                                       xFileControl,
                                       xSectorSize,
                                       xDeviceCharacteristics,
                                       xShmMap,
                                       xShmLock,
                                       xShmBarrier,
                                       xShmUnmap,
                                       xFetch,
                                       xUnfetch};

// Version 1 methods suit a file whose real methods lack the shared-memory calls (the journal,
// the temporary files): SQLite then does not look for them.
sqlite3_io_methods versionOne(sqlite3_io_methods methods) {
  // The version tells SQLite which members exist: shared memory came with 2, xFetch and xUnfetch
  // with 3.
  methods.iVersion = 1;
  methods.xShmMap = nullptr;
  methods.xShmLock = nullptr;
  methods.xShmBarrier = nullptr;
  methods.xShmUnmap = nullptr;
  methods.xFetch = nullptr;
  methods.xUnfetch = nullptr;
  return methods;
}
const sqlite3_io_methods kMethodsV1 = versionOne(kMethodsV3);

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  auto* file = reinterpret_cast<CountingFile*>(f);
  // SQLite calls xClose on a file whose method table is set, even after a failed open, so the
  // table stays null until there is a real file to forward to.
  file->base.pMethods = nullptr;
  file->databaseFile = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  // The real open gets its own file system and its own part of the block, not the wrapper's. The
  // table is then chosen by the real file's version: 3 or more gets the full one, anything lower
  // the version 1 table.
  const int rc = real->xOpen(real, name, file->real(), flags, outFlags);
  if (rc == SQLITE_OK && file->real()->pMethods)
    file->base.pMethods = file->real()->pMethods->iVersion >= 3 ? &kMethodsV3 : &kMethodsV1;
  return rc;
}

}  // namespace

void installSyncCounter() {
  // A second call would find the wrapper itself as the default and make it forward to itself.
  if (real) return;
  real = sqlite3_vfs_find(nullptr);
  if (!real) throw std::runtime_error("SQLite has no default file system");
  // The copy brings along the calls that are not replaced, such as deleting files, and the
  // application data they may use.
  counting = *real;
  counting.zName = "sync-counting";
  // SQLite allocates this many bytes per file. With a 16-byte header and a real structure of 120
  // bytes, it would be 136.
  counting.szOsFile = static_cast<int>(sizeof(CountingFile)) + real->szOsFile;
  counting.xOpen = xOpen;
  counting.pNext = nullptr;
  if (sqlite3_vfs_register(&counting, 1) != SQLITE_OK)
    throw std::runtime_error("SQLite refused the sync-counting file system");
}

std::int64_t syncCount() { return syncs.load(); }
// Each database file sync is counted together with the log sync that precedes it, so 3 database
// syncs give 6.
std::int64_t checkpointSyncCount() { return 2 * databaseFileSyncs.load(); }
bool syncCounterInstalled() { return real != nullptr; }

}  // namespace host::sqlite
