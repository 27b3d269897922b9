// What the server lets each role do to the store's tables: the guard on lock records, and the
// rights of the clerks' and the readers' group roles.

#include <algorithm>
#include <cstring>

#include "host/postgres/pg_dialect.h"
#include "host/postgres/postgres_table_store.h"
#include "host/text.h"

namespace host::postgres {

namespace {

// Whether a connection other than the caller's holds record `id`'s lock (the two-int advisory
// key of postgres_table_store.cpp, in the records' class), in this database. SECURITY DEFINER with
// a fixed search_path: the answer comes from the server's own lock table whatever the caller may
// read or has put on its own path (a temporary table named pg_locks is never searched first).
// Nobody but the owner can replace it.
constexpr const char* kLockHeldElsewhere =
    "CREATE OR REPLACE FUNCTION \"_record_lock_held_elsewhere\"(id bigint) RETURNS boolean"
    " LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$"
    " SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_locks WHERE locktype = 'advisory'"
    " AND objsubid = 2 AND granted AND classid = 1229324291::oid"
    " AND objid = id::oid AND pid <> pg_catalog.pg_backend_pid()"
    " AND database = (SELECT oid FROM pg_catalog.pg_database"
    " WHERE datname = pg_catalog.current_database()))$$;";

}  // namespace

// Why the test "no other connection holds the record's lock" cannot be beaten by a race: a
// form takes a record's lock before its lock record is visible (a new one inside its insert's
// transaction, a stale one before its update) and lets go only after its delete committed, so
// a lock record that a running form stands behind always reads as held by it. The test runs
// when a statement reaches the row, and again on the row's newest version when the statement
// waited for a concurrent writer of it. A form that takes a stale lock just after another
// user's write passed the test writes the row after that write (its update waits for it and
// then tests again): it either overwrites it or finds the row gone and refuses the takeover;
// it never holds a lock record that someone else changes after it took the lock. Taking the
// lock itself is the takeover's proof that nobody holds it, and the owner (who bypasses the
// policies) is trusted.
Status PostgresTableStore::guardLockRecords(const TableSchema& table,
                                            std::string_view holderField) {
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  std::string t, holder;
  HOST_RETURN_IF_ERROR(quoteIdentifier(table.name, t));
  HOST_RETURN_IF_ERROR(quoteIdentifier(holderField, holder));
  const std::string own = holder + " = session_user::text";
  const std::string ownOrStale =
      "(" + own + " OR NOT \"_record_lock_held_elsewhere\"(" + kIdColumn + "))";
  auto policy = [&](const std::string& name, const std::string& rest) {
    std::string quoted;
    (void)quoteIdentifier(table.name + "#" + name, quoted);
    return "DROP POLICY IF EXISTS " + quoted + " ON " + t + "; CREATE POLICY " + quoted + " ON " +
           t + " " + rest + ";";
  };
  // For reports, which need not know how record locks are keyed: each lock record with
  // whether a running form holds its lock.
  std::string held;
  HOST_RETURN_IF_ERROR(quoteIdentifier(table.name + kHeldViewSuffix, held));
  // The drops of policies not there yet would each say so to the installer: not worth a line.
  const std::string sql =
      std::string("SET LOCAL client_min_messages = warning;") + kLockHeldElsewhere +
      "ALTER TABLE " + t + " ENABLE ROW LEVEL SECURITY;" +
      policy("read", "FOR SELECT USING (true)") +
      policy("insert", "FOR INSERT WITH CHECK (" + own + ")") +
      policy("update", "FOR UPDATE USING " + ownOrStale + " WITH CHECK (" + own + ")") +
      policy("delete", "FOR DELETE USING " + ownOrStale) + "CREATE OR REPLACE VIEW " + held +
      " AS SELECT *, \"_record_lock_held_elsewhere\"(" + kIdColumn + ") AS held FROM " + t + ";";
  Transaction txn(*conn_);
  HOST_RETURN_IF_ERROR(txn.begin());
  HOST_RETURN_IF_ERROR(conn_->execScript(sql, "Cannot guard the lock records of " + table.name));
  return txn.commit();
}

StatusOr<std::vector<std::string>> PostgresTableStore::grantAccess(
    const std::string& writers, const std::string& readers,
    const std::vector<std::string>& appendOnly) {
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  std::vector<std::string> leftToRun;
  std::string w, r, database;
  HOST_RETURN_IF_ERROR(quoteIdentifier(writers, w));
  HOST_RETURN_IF_ERROR(quoteIdentifier(readers, r));
  Result db;
  HOST_RETURN_IF_ERROR(
      conn_->exec("SELECT current_database(), current_schema()", {}, "Cannot grant rights", &db));
  HOST_RETURN_IF_ERROR(quoteIdentifier(PQgetvalue(db.get(), 0, 0), database));
  const std::string schemaName = PQgetvalue(db.get(), 0, 1);
  std::string schema;
  HOST_RETURN_IF_ERROR(quoteIdentifier(schemaName, schema));

  // Each statement on its own: one this user may not run fails alone and is left for an
  // administrator, and the others still run. Inside a transaction each is one savepoint, so
  // that its failure undoes it alone.
  auto mayFail = [&](const std::string& sql, const char* context) {
    if (!conn_->inTransaction()) return conn_->execScript(sql, context).isOk();
    if (!conn_->execScript("SAVEPOINT grant_step", context)) return false;
    if (conn_->execScript(sql, context))
      return conn_->execScript("RELEASE grant_step", context).isOk();
    (void)conn_->execScript("ROLLBACK TO grant_step", context);
    return false;
  };
  bool allRolesThere = true;
  auto exists = [&](const std::string& role, bool& out) -> Status {
    Result found;
    HOST_RETURN_IF_ERROR(conn_->exec("SELECT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $1)",
                                     {role}, "Cannot grant rights", &found));
    out = std::strcmp(PQgetvalue(found.get(), 0, 0), "t") == 0;
    return Status::ok();
  };
  for (const auto& [name, quoted] : {std::pair{writers, w}, std::pair{readers, r}}) {
    bool there = false;
    HOST_RETURN_IF_ERROR(exists(name, there));
    const std::string create = "CREATE ROLE " + quoted + " NOLOGIN";
    // Made meanwhile by another installer, or not this user's to make.
    if (!there && !mayFail(create, "Cannot create a role")) {
      HOST_RETURN_IF_ERROR(exists(name, there));
      if (!there) {
        leftToRun.push_back(create + ";");
        allRolesThere = false;
      }
    }
  }

  HOST_ASSIGN_OR_RETURN(const std::vector<std::string> names, listTables());
  std::string records, appended, all, views;
  for (const std::string& name : names) {
    std::string t, v;
    HOST_RETURN_IF_ERROR(quoteIdentifier(name, t));
    const bool onlyAdded =
        std::any_of(appendOnly.begin(), appendOnly.end(),
                    [&](const std::string& a) { return equalsIgnoreCase(a, name); });
    std::string& list = onlyAdded ? appended : records;
    list += (list.empty() ? "" : ", ") + t;
    HOST_RETURN_IF_ERROR(quoteIdentifier(name + kHeldViewSuffix, v));
    Result found;
    HOST_RETURN_IF_ERROR(
        conn_->exec("SELECT to_regclass($1) IS NOT NULL", {v}, "Cannot grant rights", &found));
    if (std::strcmp(PQgetvalue(found.get(), 0, 0), "t") == 0) views += ", " + v;
  }
  all = std::string("\"_tables\", \"_store_version\"") + (records.empty() ? "" : ", " + records) +
        (appended.empty() ? "" : ", " + appended) + views;
  std::vector<std::string> grants = {
      "GRANT SELECT ON " + all + " TO " + w + ", " + r,
      "GRANT USAGE, SELECT ON SEQUENCE \"_row_ids\" TO " + w,
  };
  if (!records.empty()) grants.push_back("GRANT INSERT, UPDATE, DELETE ON " + records + " TO " + w);
  if (!appended.empty()) {
    // A table installed before it was kept append-only may have had the other rights.
    grants.push_back("REVOKE UPDATE, DELETE, TRUNCATE ON " + appended + " FROM " + w);
    grants.push_back("GRANT INSERT ON " + appended + " TO " + w);
  }
  // Everyone may use public; a schema of the store's own is opened to its roles alone.
  if (schemaName != "public")
    grants.insert(grants.begin(), "GRANT USAGE ON SCHEMA " + schema + " TO " + w + ", " + r);
  const std::string connect = "GRANT CONNECT ON DATABASE " + database + " TO " + w + ", " + r;
  for (const std::string& grant : grants) {
    if (!allRolesThere) {
      leftToRun.push_back(grant + ";");
      continue;
    }
    HOST_RETURN_IF_ERROR(conn_->execScript(grant, "Cannot grant rights"));
  }
  if (!allRolesThere || !mayFail(connect, "Cannot grant the right to connect"))
    leftToRun.push_back(connect + ";");
  return leftToRun;
}

}  // namespace host::postgres
