/*
 * Copies a live SQLite database into another directory page by page, through SQLite's backup
 * interface. The copy first refuses a missing source or an occupied target, then opens the source
 * read-only and holds one read transaction on it while the pages are moved. The target is opened,
 * filled and switched to write-ahead logging in an inner scope, and a failure there removes
 * whatever was written.
 */
#include "host/sqlite/store_copy.h"

#include <sqlite3.h>
#include <unistd.h>

#include <memory>

#include "host/sqlite/sqlite_handle.h"
#include "host/sqlite/store_files.h"

namespace host::sqlite {
namespace {

// Pages per step: small enough that progress moves, large enough that the steps cost little.
constexpr int kPagesPerStep = 1024;
// As long as a form waits for another's commit.
constexpr int kBusyTimeoutMs = 10000;

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

// A null handle, left when SQLite could not even allocate one, has no message of its own, so the
// text then comes from rc.
Status failure(sqlite3* db, int rc, const std::string& where, const std::string& context) {
  return storeFailure(sqlite3_extended_errcode(db), sqlite3_system_errno(db), where, context,
                      db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

Status openDb(const std::string& path, int flags, const std::string& where, Db& out) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before rc is looked at: a failed open usually still yields a handle, which must be
  // closed and which holds the error's details.
  out.reset(db);
  if (db) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
  }
  if (rc != SQLITE_OK) return failure(db, rc, where, "Cannot open the table store " + path);
  return Status::ok();
}

Status exec(sqlite3* db, const char* sql, const std::string& where, const std::string& context) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status::ok() : failure(db, rc, where, context);
}

Status copyPages(sqlite3* from, sqlite3* to, const std::string& destination,
                 const CopyProgress& progress) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (!backup) return failure(to, SQLITE_ERROR, destination, "Cannot start the copy");
  int rc = SQLITE_OK;
  do {
    // With 2500 pages the steps end at 1024, 2048 and 2500 pages done, and the last returns
    // SQLITE_DONE.
    rc = sqlite3_backup_step(backup, kPagesPerStep);
    if (progress && (rc == SQLITE_OK || rc == SQLITE_DONE)) {
      const long long total = sqlite3_backup_pagecount(backup);
      progress(total - sqlite3_backup_remaining(backup), total);
    }
    // Extended codes are on, so the low byte gives the primary code. Busy and locked do not end a
    // backup: the same step is tried again after 10 ms.
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) ::usleep(10000);
  } while (rc == SQLITE_OK || (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED);
  // Finishing frees the backup and leaves a step's error on the target's handle, where failure()
  // reads it.
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return failure(to, rc, destination, "Cannot copy the table store");
  return Status::ok();
}

}  // namespace

Status copyStore(const std::string& directory, const std::string& destination,
                 const CopyProgress& progress) {
  const std::string source = directory + "/" + kDatabaseFileName;
  const std::string target = destination + "/" + kDatabaseFileName;
  if (::access(source.c_str(), F_OK) != 0)
    return Status::error(kNoSuchTable, "No tables are installed in " + directory);
  // Checked before anything is opened, so that the removal at the end does not hit a store already
  // there.
  if (::access(target.c_str(), F_OK) == 0)
    return Status::error(kTableExists, "A table store already exists in " + destination +
                                           ": the copy goes into a directory without one");
  Db from;
  HOST_RETURN_IF_ERROR(openDb(source, SQLITE_OPEN_READONLY, directory, from));
  // The one read transaction the whole copy is made in: commits made meanwhile go to the
  // write-ahead log past this snapshot, and the copy never starts over for them.
  HOST_RETURN_IF_ERROR(exec(from.get(), "BEGIN; SELECT count(*) FROM sqlite_master;", directory,
                            "Cannot read the table store " + source));
  // The inner scope closes the target before its files are removed below.
  Status copied = [&]() -> Status {
    Db to;
    HOST_RETURN_IF_ERROR(
        openDb(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, destination, to));
    HOST_RETURN_IF_ERROR(copyPages(from.get(), to.get(), destination, progress));
    return exec(to.get(), "PRAGMA journal_mode=WAL;", destination,
                "Cannot set up the copy " + target);
  }();
  (void)exec(from.get(), "COMMIT", directory, "");
  if (!copied) {
    for (const char* suffix : {"", kWalSuffix, kShmSuffix}) ::unlink((target + suffix).c_str());
  }
  return copied;
}

}  // namespace host::sqlite
