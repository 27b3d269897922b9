/*
 * Looks up which other session holds an advisory lock by joining the server's lock view to its
 * session view, and returns a kRecordLocked Status in every case, so a failed lookup never hides
 * the refusal.
 */
#include "host/postgres/pg_lock_holder.h"

namespace host::postgres {

Status recordLockRefusal(Connection& conn, const char* space, RowId id) {
  Result r;
  // The advisory lock of two 32-bit numbers is (classid, objid) with objsubid 2.
  const Status asked = conn.exec(
      "SELECT a.usename FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE "
      "l.locktype = 'advisory' AND l.objsubid = 2 AND l.granted AND l.mode = 'ExclusiveLock' AND "
      "l.classid = $1::oid AND l.objid = $2::bigint::oid AND l.pid <> pg_backend_pid() AND "
      "l.database = (SELECT oid FROM pg_database WHERE datname = current_database()) LIMIT 1",
      {space, std::to_string(id)}, "Cannot ask who holds a record lock", &r);
  // The query's Status is tested first, so the result is read only after a success.
  if (!asked || PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0))
    return Status::error(kRecordLocked, "held by another user");
  std::string holder = PQgetvalue(r.get(), 0, 0);
  return Status::error(kRecordLocked, "held by " + holder).heldBy(std::move(holder));
}

}  // namespace host::postgres
