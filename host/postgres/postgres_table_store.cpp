#include "host/postgres/postgres_table_store.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "host/check_queries.h"
#include "host/postgres/pg_damaged_values.h"
#include "host/postgres/pg_dialect.h"
#include "host/postgres/pg_lock_holder.h"
#include "host/postgres/pg_values.h"
#include "host/read_query.h"
#include "host/sql_text.h"
#include "host/store_messages.h"
#include "host/text.h"

namespace host::postgres {

namespace {

// Advisory-lock keys, all of the two-int form in classes of this store's own, so that no other
// application's one-bigint key (pg_advisory_lock(9)) ever meets one: a record lock is
// (kRecordSpace, the record's id); ids come from one sequence for every table of the database,
// of at most 2^31 - 1, and are never reused, so the key names one record for good. Table-use
// claims and the store's own setup have classes of their own.
constexpr const char* kRecordSpace = "1229324291";
constexpr const char* kTableUseSpace = "1229324289";
constexpr const char* kSetupSpace = "1229324290";

// The channel a change to any of the store's tables is announced on, at the commit that makes
// it visible (and once per transaction, however many statements it ran).
constexpr const char* kChangeChannel = "invoiceform_change";

// The layout of the store's bookkeeping this program reads and writes (the row of
// _store_version): change notices, the two-number record locks in the store's own class.
constexpr int kStoreLayout = 2;

// The store's own bookkeeping, made by the first connection to a database without it.
std::string setupSql() {
  return std::string(
             "CREATE SEQUENCE IF NOT EXISTS \"_row_ids\" AS integer;"
             "CREATE TABLE IF NOT EXISTS \"_tables\"(name text PRIMARY KEY, definition text NOT "
             "NULL);"
             // The layout of the store's own bookkeeping, for a later version to move on from.
             "CREATE TABLE IF NOT EXISTS \"_store_version\"(version integer NOT NULL);"
             "INSERT INTO \"_store_version\" SELECT ") +
         std::to_string(kStoreLayout) +
         " WHERE NOT EXISTS (SELECT FROM \"_store_version\");"
         "CREATE UNIQUE INDEX IF NOT EXISTS \"_tables#upper\" ON \"_tables\"(upper(name));"
         "CREATE OR REPLACE FUNCTION \"_announce_change\"() RETURNS trigger LANGUAGE plpgsql"
         " SET search_path = pg_catalog, pg_temp AS"
         " $$BEGIN PERFORM pg_notify('invoiceform_change', ''); RETURN NULL; END$$;";
}

bool parseInt(const char* text, std::int64_t& out) {
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, out);
  return r.ec == std::errc() && r.ptr == end;
}

Params valueParams(const std::vector<Value>& values) {
  Params p;
  p.reserve(values.size() + 1);
  for (const Value& v : values) p.push_back(paramText(v));
  return p;
}

bool isTrue(const Result& r) {
  return r && PQntuples(r.get()) == 1 && std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0;
}

// A schema name as an administrator types it, kept exactly (it is always quoted).
bool isSchemaName(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (name.empty() || name.size() > 63 || !letter(name.front())) return false;
  if (name.size() >= 3 && equalsIgnoreCase(name.substr(0, 3), "pg_")) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || digit(c); });
}

}  // namespace

PostgresTableStore::PostgresTableStore(std::unique_ptr<Connection> conn, std::string user)
    : conn_(std::move(conn)), user_(std::move(user)) {}

PostgresTableStore::~PostgresTableStore() = default;

namespace {

Status readLayout(Connection& conn, bool versioned, const std::string& where,
                  std::int64_t& layout) {
  layout = 1;  // before the layout was recorded
  if (!versioned) return Status::ok();
  Result r;
  HOST_RETURN_IF_ERROR(conn.exec("SELECT max(version) FROM \"_store_version\"", {},
                                 "Cannot read the store's layout in " + where, &r));
  if (PQgetisnull(r.get(), 0, 0) || !parseInt(PQgetvalue(r.get(), 0, 0), layout))
    return Status::error(kDamagedTable, "The store in " + where + " records no layout");
  return Status::ok();
}

// A store of another layout is not opened: forms of two layouts would not see each other's
// record locks or changes, and so would not keep out of each other's invoices.
Status requireOwnLayout(std::int64_t layout, const std::string& where) {
  if (layout == kStoreLayout) return Status::ok();
  const std::string which = "store layout " + std::to_string(layout) + ", this version's is " +
                            std::to_string(kStoreLayout);
  if (layout < kStoreLayout)
    return Status::error(kStructureMismatch,
                         "The tables in " + where +
                             " were installed by an earlier version of invoiceform (" + which +
                             "), whose forms and this version's would not see each other's "
                             "locks: once no form of the earlier version is open, run "
                             "invoicectl upgrade --store with this connection to bring them up "
                             "to date");
  return Status::error(kStructureMismatch,
                       "The tables in " + where +
                           " were installed by a newer version of invoiceform (" + which +
                           "), whose forms and this version's would not see each other's locks: "
                           "open them with the version that installed them");
}

// What a table's changes announce, at the commit that makes them visible.
std::string announceTriggerSql(const std::string& quotedTable) {
  return "CREATE TRIGGER announce_change AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " +
         quotedTable + " FOR EACH STATEMENT EXECUTE FUNCTION \"_announce_change\"();";
}

}  // namespace

Status PostgresTableStore::open(const std::string& conninfo, const std::string& role,
                                const std::string& schema, OpenMode mode,
                                std::unique_ptr<PostgresTableStore>& out) {
  if (!isSchemaName(schema))
    return Status::error(kBadValue,
                         "The schema named for the store is not a name of letters, digits and "
                         "underscores beginning with a letter or underscore");
  std::string quotedSchema;
  HOST_RETURN_IF_ERROR(quoteIdentifier(schema, quotedSchema));
  std::unique_ptr<Connection> conn;
  HOST_RETURN_IF_ERROR(Connection::open(conninfo, role, conn));
  // The store's names are found in its schema alone: a role or database whose own search_path
  // names other schemas first must not make them find other tables.
  HOST_RETURN_IF_ERROR(
      conn->execScript("SET search_path = " + quotedSchema, "Cannot set up the connection"));
  Result who;
  HOST_RETURN_IF_ERROR(
      conn->exec("SELECT session_user, current_database(), to_regclass('\"_tables\"') IS NOT NULL, "
                 "to_regclass('\"_store_version\"') IS NOT NULL",
                 {}, "Cannot read the connection's user", &who));
  const std::string user = PQgetvalue(who.get(), 0, 0);
  const char* host = PQhost(conn->raw());
  const std::string where = (schema == "public" ? "" : "schema " + schema + " of ") + "database " +
                            std::string(PQgetvalue(who.get(), 0, 1)) + " on " +
                            (host && *host ? host : "the database server");
  const bool installed = std::strcmp(PQgetvalue(who.get(), 0, 2), "t") == 0;
  std::int64_t layout = kStoreLayout;
  if (installed) {
    const bool versioned = std::strcmp(PQgetvalue(who.get(), 0, 3), "t") == 0;
    HOST_RETURN_IF_ERROR(readLayout(*conn, versioned, where, layout));
    if (mode != OpenMode::kUpgrade || layout > kStoreLayout)
      HOST_RETURN_IF_ERROR(requireOwnLayout(layout, where));
  } else {
    if (mode == OpenMode::kExisting)
      return Status::error(kNoSuchTable, "No tables are installed in " + where);
    Transaction txn(*conn);
    HOST_RETURN_IF_ERROR(txn.begin());
    const std::string context = "Cannot set up the table store in " + where;
    HOST_RETURN_IF_ERROR(conn->exec(
        "SELECT pg_advisory_xact_lock(" + std::string(kSetupSpace) + ", 0)", {}, context));
    // Record ids, and so record locks, are unique within a store only; two stores in one
    // database would take each other's locks.
    Result other;
    HOST_RETURN_IF_ERROR(conn->exec(
        "SELECT n.nspname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = "
        "c.relnamespace WHERE c.relname = '_tables' AND n.nspname <> $1 ORDER BY 1 LIMIT 1",
        {schema}, context, &other));
    if (PQntuples(other.get()) > 0)
      return Status::error(kTableExists, context +
                                             ": the database holds a store already, in "
                                             "schema " +
                                             std::string(PQgetvalue(other.get(), 0, 0)) +
                                             ", and holds one only");
    Result found;
    HOST_RETURN_IF_ERROR(
        conn->exec("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1)",
                   {schema}, context, &found));
    if (!isTrue(found))
      HOST_RETURN_IF_ERROR(conn->execScript("CREATE SCHEMA " + quotedSchema, context));
    HOST_RETURN_IF_ERROR(conn->execScript(setupSql(), context));
    HOST_RETURN_IF_ERROR(txn.commit());
  }
  // Other connections' changes are told, not looked for: see changeStamp.
  HOST_RETURN_IF_ERROR(conn->execScript(std::string("LISTEN ") + kChangeChannel,
                                        "Cannot open the table store in " + where));
  out.reset(new PostgresTableStore(std::move(conn), user));
  out->location_ = where;
  out->layout_ = layout;
  return Status::ok();
}

// Layout 1 (before the layout was recorded) counted changes in the row of _change_stamp, by a
// trigger change_stamp on each table (in its first form a sequence), numbered tables in
// _table_numbers and keyed record locks by one number: all that goes, each table announces its
// changes, and the layout is recorded. The lock records' guard, which reads the record locks,
// is the caller's to install again in the same transaction.
StatusOr<int> PostgresTableStore::upgradeLayout() {
  const auto from = static_cast<int>(layout_);
  if (layout_ == kStoreLayout) return 0;
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  const std::string context = "Cannot upgrade the store in " + location_;
  Transaction txn(*conn_);
  HOST_RETURN_IF_ERROR(txn.begin());
  HOST_RETURN_IF_ERROR(conn_->exec(
      "SELECT pg_advisory_xact_lock(" + std::string(kSetupSpace) + ", 0)", {}, context));
  // A form of the earlier version holds its record and table locks in the one-number form.
  Result r;
  HOST_RETURN_IF_ERROR(conn_->exec(
      "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 1 AND pid <> "
      "pg_backend_pid() AND database = (SELECT oid FROM pg_database WHERE datname = "
      "current_database())",
      {}, context, &r));
  if (std::strcmp(PQgetvalue(r.get(), 0, 0), "0") != 0)
    return Status::error(kTableInUse, context +
                                          ": forms of the earlier version are open on it; "
                                          "close them first");
  Result kinds;
  HOST_RETURN_IF_ERROR(conn_->exec(
      "SELECT (SELECT relkind FROM pg_class WHERE oid = to_regclass('\"_change_stamp\"')), "
      "to_regprocedure('\"_bump_change_stamp\"()') IS NOT NULL",
      {}, context, &kinds));
  std::string sql = setupSql() + "DROP TABLE IF EXISTS \"_table_numbers\";";
  HOST_ASSIGN_OR_RETURN(const std::vector<std::string> names, listTables());
  for (const std::string& name : names) {
    std::string t;
    HOST_RETURN_IF_ERROR(quoteIdentifier(name, t));
    sql += "DROP TRIGGER IF EXISTS change_stamp ON " + t + ";DROP TRIGGER IF EXISTS " +
           "announce_change ON " + t + ";" + announceTriggerSql(t);
  }
  if (std::strcmp(PQgetvalue(kinds.get(), 0, 1), "t") == 0)
    sql += "DROP FUNCTION \"_bump_change_stamp\"();";
  const char* stamp = PQgetvalue(kinds.get(), 0, 0);
  if (std::strcmp(stamp, "r") == 0) sql += "DROP TABLE \"_change_stamp\";";
  if (std::strcmp(stamp, "S") == 0) sql += "DROP SEQUENCE \"_change_stamp\";";
  HOST_RETURN_IF_ERROR(
      conn_->execScript("SET LOCAL client_min_messages = warning;" + sql, context));
  HOST_RETURN_IF_ERROR(txn.commit());
  layout_ = kStoreLayout;
  return from;
}

StatusOr<std::vector<std::string>> PostgresTableStore::listTables() {
  Result r;
  HOST_RETURN_IF_ERROR(conn_->exec("SELECT name FROM \"_tables\" ORDER BY name", {},
                                   "Cannot list the tables in " + location_, &r));
  std::vector<std::string> names;
  for (int i = 0; i < PQntuples(r.get()); ++i) names.push_back(PQgetvalue(r.get(), i, 0));
  return names;
}

namespace {

constexpr const char* kDefinitionSql =
    "SELECT name, definition, to_regclass(quote_ident(name)) IS NOT NULL FROM \"_tables\" WHERE "
    "upper(name) = upper($1)";

// The definition kDefinitionSql read: nullopt when the table has none.
Status readDefinition(const PGresult* r, std::optional<TableSchema>& out) {
  out.reset();
  if (PQntuples(r) == 0) return Status::ok();
  const std::string stored = PQgetvalue(r, 0, 0);
  out = TableSchema::parse(stored, PQgetvalue(r, 0, 1));
  if (!out) return Status::error(kDamagedTable, "Table " + stored + " has a damaged definition");
  if (std::strcmp(PQgetvalue(r, 0, 2), "t") != 0) {
    out.reset();
    return Status::error(kDamagedTable, "Table " + stored + " is damaged: its records are missing");
  }
  return Status::ok();
}

}  // namespace

StatusOr<std::optional<TableSchema>> PostgresTableStore::findTable(std::string_view name) {
  if (const TableSchema* kept = definitions_.find(name)) return std::optional<TableSchema>(*kept);
  Result r;
  HOST_RETURN_IF_ERROR(conn_->exec(kDefinitionSql, {std::string(name)},
                                   "Cannot read the definition of " + std::string(name), &r));
  std::optional<TableSchema> out;
  HOST_RETURN_IF_ERROR(readDefinition(r.get(), out));
  // A transaction's read may show what was committed before the claim was had.
  if (out && !conn_->inTransaction()) definitions_.readWhileClaimed(*out);
  return out;
}

Status PostgresTableStore::createTable(const TableSchema& schema) {
  HOST_RETURN_IF_ERROR(settle());
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  definitions_.forget();
  std::string table;
  HOST_RETURN_IF_ERROR(quoteIdentifier(schema.name, table));
  std::string sql = "CREATE TABLE " + table + "(" + kIdColumn +
                    " bigint PRIMARY KEY DEFAULT nextval('\"_row_ids\"')";
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    const FieldDef& f = schema.fields[i];
    std::string col;
    HOST_RETURN_IF_ERROR(quoteIdentifier(f.name, col));
    sql += ", " + col + " " + sqlType(f.type);
    // Other clients write these tables too: what the form could not read is kept out.
    if (const std::string valid = validCondition(f.type, col); !valid.empty())
      sql += " CHECK (" + valid + ")";
    if (const FieldRule* rule = schema.ruleFor(static_cast<int>(i))) {
      if (rule->required) sql += " NOT NULL";
      if (rule->digits > 0)
        sql += " CHECK (" + col + " = '' OR " + col + " ~ '^[0-9]{" + std::to_string(rule->digits) +
               "}$')";
    }
  }
  sql += ");";
  auto index = [&](const std::string& suffix, const std::vector<int>& fields, bool unique,
                   std::string& out) -> Status {
    std::string name;
    HOST_RETURN_IF_ERROR(quoteIdentifier(schema.name + "#" + suffix, name));
    out =
        std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + name + " ON " + table + "(";
    // In the order reads ask for (blank first), so that a read with a limit is an index scan;
    // a secondary index ends with the record id, which breaks its ties.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string col;
      HOST_RETURN_IF_ERROR(
          quoteIdentifier(schema.fields.at(static_cast<std::size_t>(fields[i])).name, col));
      out += (i ? "," : "") + col + " NULLS FIRST";
    }
    out += std::string(unique ? "" : std::string(",") + kIdColumn) + ");";
    return Status::ok();
  };
  std::string part;
  if (schema.keyFields > 0) {
    HOST_RETURN_IF_ERROR(index("key", schema.keyOrder(), true, part));
    sql += part;
  }
  for (const IndexDef& i : schema.indexes) {
    HOST_RETURN_IF_ERROR(index(i.name, i.fields, false, part));
    sql += part;
  }
  // Changes made by any client, plain SQL included, are announced to the listening forms.
  sql += announceTriggerSql(table);

  Transaction txn(*conn_);
  HOST_RETURN_IF_ERROR(txn.begin());
  HOST_ASSIGN_OR_RETURN(const std::optional<TableSchema> existing, findTable(schema.name));
  if (existing)
    return Status::error(kTableExists,
                         "Table " + existing->name + " already exists in " + location_);
  HOST_RETURN_IF_ERROR(conn_->execScript(sql, "Cannot create table " + schema.name));
  HOST_RETURN_IF_ERROR(conn_->exec("INSERT INTO \"_tables\"(name, definition) VALUES($1, $2)",
                                   {schema.name, schema.serialize()},
                                   "Cannot record table " + schema.name));
  HOST_RETURN_IF_ERROR(txn.commit());
  ++changes_;
  cache_.clear();
  return conn_->forgetPrepared();
}

Status PostgresTableStore::dropTable(const TableSchema& schema) {
  HOST_RETURN_IF_ERROR(settle());
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  definitions_.forget();
  std::string table, heldView;
  HOST_RETURN_IF_ERROR(quoteIdentifier(schema.name, table));
  HOST_RETURN_IF_ERROR(quoteIdentifier(schema.name + kHeldViewSuffix, heldView));
  Transaction txn(*conn_);
  HOST_RETURN_IF_ERROR(txn.begin());
  // The store's own view of a guarded table goes with it; a view of another client's keeps
  // the table (the server refuses the drop, naming it).
  HOST_RETURN_IF_ERROR(
      conn_->execScript("SET LOCAL client_min_messages = warning; DROP VIEW IF EXISTS " + heldView +
                            "; DROP TABLE " + table,
                        "Cannot delete table " + schema.name));
  HOST_RETURN_IF_ERROR(conn_->exec("DELETE FROM \"_tables\" WHERE upper(name) = upper($1)",
                                   {schema.name}, "Cannot delete table " + schema.name));
  HOST_RETURN_IF_ERROR(txn.commit());
  ++changes_;
  cache_.clear();
  return conn_->forgetPrepared();
}

Status PostgresTableStore::readRows(const TableSchema& schema, const PGresult* result,
                                    std::vector<StoredRow>& out) {
  const int rows = PQntuples(result);
  const int expected = static_cast<int>(schema.fields.size()) + 1;
  if (PQnfields(result) != expected)
    return Status::error(kDamagedTable, "Table " + schema.name + " does not match its definition");
  out.reserve(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    StoredRow row;
    if (!parseInt(PQgetvalue(result, i, 0), row.id))
      return Status::error(kDamagedTable, "Table " + schema.name + " has a damaged record id");
    row.values.resize(schema.fields.size());
    for (std::size_t f = 0; f < schema.fields.size(); ++f) {
      const int col = static_cast<int>(f) + 1;
      HOST_RETURN_IF_ERROR(
          parseColumn(PQgetvalue(result, i, col), PQgetisnull(result, i, col), schema.fields[f],
                      schema.name + " record " + std::to_string(row.id), row.values[f]));
    }
    out.push_back(std::move(row));
  }
  return Status::ok();
}

Status PostgresTableStore::read(const TableSchema& schema, const ViewSpec& view, Seek seek,
                                const StoredRow* from, std::size_t limit,
                                std::vector<StoredRow>& out) {
  out.clear();
  if (limit == 0) return settle();
  const PgDialect dialect;
  ReadQuery query(dialect, schema, view);
  std::string columns, sql;
  HOST_RETURN_IF_ERROR(selectList(schema, columns));
  HOST_RETURN_IF_ERROR(query.build(seek, from, limit, columns, sql));
  const Params params = valueParams(query.binds());
  // The limit is the last value bound: reads that differ in it alone share what was kept, the
  // first rows of the longer one (or all, when it found fewer than it asked for).
  const Params unlimited(params.begin(), params.empty() ? params.end() : params.end() - 1);
  ReadCache::Entry* cached = nullptr;
  HOST_RETURN_IF_ERROR(cachedRead(schema.name, sql, unlimited, cached));
  if (cached && cached->rows && (cached->limit >= limit || cached->rows->size() < cached->limit)) {
    const std::size_t n = std::min(limit, cached->rows->size());
    out.assign(cached->rows->begin(), cached->rows->begin() + static_cast<std::ptrdiff_t>(n));
    return Status::ok();
  }
  Result r;
  HOST_RETURN_IF_ERROR(execSettling(sql, params, "Cannot read table " + schema.name, r));
  HOST_RETURN_IF_ERROR(readRows(schema, r.get(), out));
  if (cached) {
    cached->rows = out;
    cached->limit = limit;
    cached->table = schema.name;
  }
  return Status::ok();
}

Status PostgresTableStore::afterElseBeforeReads(const TableSchema& schema, const ViewSpec& view,
                                                const StoredRow& from, std::size_t limit,
                                                std::vector<Connection::Statement>& out) {
  const PgDialect dialect;
  std::string columns;
  HOST_RETURN_IF_ERROR(selectList(schema, columns));
  for (const auto& [seek, most] : {std::pair(Seek::kAfter, limit), std::pair(Seek::kBefore, 1UL)}) {
    ReadQuery query(dialect, schema, view);
    std::string sql;
    HOST_RETURN_IF_ERROR(query.build(seek, &from, most, columns, sql));
    out.push_back({std::move(sql), valueParams(query.binds())});
  }
  return Status::ok();
}

StatusOr<bool> PostgresTableStore::afterElseBefore(const TableSchema& schema, const PGresult* after,
                                                   const PGresult* before,
                                                   std::vector<StoredRow>& out) {
  HOST_RETURN_IF_ERROR(readRows(schema, after, out));
  if (!out.empty()) return false;
  HOST_RETURN_IF_ERROR(readRows(schema, before, out));
  return true;
}

// Both reads in one exchange: the one before costs the server an index probe, the client no
// round trip of its own.
StatusOr<bool> PostgresTableStore::readAfterElseBefore(const TableSchema& schema,
                                                       const ViewSpec& view, const StoredRow& from,
                                                       std::size_t limit,
                                                       std::vector<StoredRow>& out) {
  out.clear();
  if (limit == 0) return TableStore::readAfterElseBefore(schema, view, from, limit, out);
  std::vector<Connection::Statement> statements;
  HOST_RETURN_IF_ERROR(afterElseBeforeReads(schema, view, from, limit, statements));
  std::vector<Result> r;
  HOST_RETURN_IF_ERROR(
      execTogetherSettling(std::move(statements), "Cannot read table " + schema.name, r));
  return afterElseBefore(schema, r[0].get(), r[1].get(), out);
}

StatusOr<bool> PostgresTableStore::removeAndReadAfterElseBefore(const TableSchema& schema, RowId id,
                                                                const ViewSpec& view,
                                                                const StoredRow& from,
                                                                std::size_t limit,
                                                                std::vector<StoredRow>& out) {
  if (limit == 0 || conn_->inTransaction() || nesting_.active())
    return TableStore::removeAndReadAfterElseBefore(schema, id, view, from, limit, out);
  out.clear();
  std::vector<Connection::Statement> statements(1);
  HOST_RETURN_IF_ERROR(removeSql(schema, id, statements[0]));
  // The record's lock passes to the exchange's transaction, so that it ends with the delete's
  // commit; a failed delete runs nothing after it and keeps the lock.
  const bool held = heldRecords_.count(id) > 0;
  if (held) statements.push_back({recordHandoverSql(), {std::to_string(id)}});
  const std::size_t reads = statements.size();
  HOST_RETURN_IF_ERROR(afterElseBeforeReads(schema, view, from, limit, statements));
  noteOwnWrite(schema.name);
  std::vector<Result> r;
  {
    UnflushedWrite unflushed(*this, schema.name);
    HOST_RETURN_IF_ERROR(conn_->execTogether(statements, "Cannot delete from " + schema.name, r));
  }
  // The handover ran whatever the delete found: the lock has ended with the exchange.
  if (held) heldRecords_.erase(id);
  HOST_RETURN_IF_ERROR(removedOne(schema, r[0].get()));
  noteDeleted({id});
  return afterElseBefore(schema, r[reads].get(), r[reads + 1].get(), out);
}

Status PostgresTableStore::fetchSql(const TableSchema& schema, std::string& sql) {
  std::string columns, table;
  HOST_RETURN_IF_ERROR(selectList(schema, columns));
  HOST_RETURN_IF_ERROR(quoteIdentifier(schema.name, table));
  sql = "SELECT " + columns + " FROM " + table + " WHERE " + kIdColumn + " = $1";
  return Status::ok();
}

StatusOr<std::optional<StoredRow>> PostgresTableStore::fetch(const TableSchema& schema, RowId id) {
  std::optional<StoredRow> out;
  // Ids are never used again: a record this connection deleted stays gone.
  if (gone(id)) return out;
  std::string sql;
  HOST_RETURN_IF_ERROR(fetchSql(schema, sql));
  const Params params{std::to_string(id)};
  ReadCache::Entry* cached = nullptr;
  HOST_RETURN_IF_ERROR(cachedRead(schema.name, sql, params, cached));
  if (cached && cached->rows) {
    if (!cached->rows->empty()) out = cached->rows->front();
    return out;
  }
  // A record that a read kept now holds is as that read found it.
  if (const StoredRow* kept = cached ? cache_.findRecord(schema.name, id) : nullptr) {
    out = *kept;
    cached->rows = std::vector<StoredRow>{*kept};
    return out;
  }
  Result r;
  HOST_RETURN_IF_ERROR(execSettling(sql, params, "Cannot read table " + schema.name, r));
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(readRows(schema, r.get(), rows));
  if (cached) cached->rows = rows;
  if (!rows.empty()) out = std::move(rows.front());
  return out;
}

StatusOr<std::optional<RowId>> PostgresTableStore::doFindFirst(const TableSchema& schema,
                                                               const ViewSpec& view, int field,
                                                               const Value& wanted,
                                                               FieldMatch kind) {
  HOST_RETURN_IF_ERROR(settle());
  const PgDialect dialect;
  ReadQuery query(dialect, schema, view);
  HOST_RETURN_IF_ERROR(query.requireMatch(field, wanted, kind));
  std::string sql;
  HOST_RETURN_IF_ERROR(query.build(Seek::kFirst, nullptr, 1, kIdColumn, sql));
  Result r;
  HOST_RETURN_IF_ERROR(
      conn_->exec(sql, valueParams(query.binds()), "Cannot search table " + schema.name, &r));
  if (PQntuples(r.get()) == 0) return std::optional<RowId>();
  RowId id = 0;
  if (!parseInt(PQgetvalue(r.get(), 0, 0), id))
    return Status::error(kDamagedTable, "Table " + schema.name + " has a damaged record id");
  return std::optional<RowId>(id);
}

StatusOr<std::int64_t> PostgresTableStore::count(const TableSchema& schema, const ViewSpec& view) {
  HOST_RETURN_IF_ERROR(settle());
  const PgDialect dialect;
  ReadQuery query(dialect, schema, view);
  std::string sql;
  HOST_RETURN_IF_ERROR(query.buildCount(sql));
  const Params params = valueParams(query.binds());
  ReadCache::Entry* cached = nullptr;
  HOST_RETURN_IF_ERROR(cachedRead(schema.name, sql, params, cached));
  if (cached && cached->count) return *cached->count;
  Result r;
  HOST_RETURN_IF_ERROR(conn_->exec(sql, params, "Cannot count table " + schema.name, &r));
  std::int64_t out = 0;
  if (!parseInt(PQgetvalue(r.get(), 0, 0), out))
    return Status::error(kStoreFault, "Cannot count table " + schema.name);
  if (cached) cached->count = out;
  return out;
}

Status PostgresTableStore::keyViolation(const TableSchema& schema, const std::vector<Value>& values,
                                        const Status& s) const {
  return s.code() == kDuplicateKey ? host::keyViolation(schema, values) : s;
}

StatusOr<RowId> PostgresTableStore::insert(const TableSchema& schema,
                                           const std::vector<Value>& values,
                                           const std::function<Status(RowId)>& beforeCommit) {
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  std::string table;
  HOST_RETURN_IF_ERROR(quoteIdentifier(schema.name, table));
  RowId newId = 0;
  // Inside a transaction a record nobody needs locked can wait for its table's next reader.
  if (!beforeCommit && exclusiveTransaction() != 0) {
    HOST_RETURN_IF_ERROR(putOffInsert(schema, values, newId));
    return newId;
  }
  HOST_RETURN_IF_ERROR(settle());
  // Outside a transaction a record to be locked before anyone sees it is drawn its id, locked
  // and written by one statement, which commits as it ends.
  if (beforeCommit && !conn_->inTransaction()) {
    HOST_RETURN_IF_ERROR(insertLocked(schema, table, values, beforeCommit, newId));
    return newId;
  }
  std::string sql = "INSERT INTO " + table + "(", params;
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    std::string col;
    HOST_RETURN_IF_ERROR(quoteIdentifier(schema.fields[i].name, col));
    sql += (i ? "," : "") + col;
    params += (i ? ",$" : "$") + std::to_string(i + 1);
  }
  sql += ") VALUES(" + params + ") RETURNING " + kIdColumn;
  noteOwnWrite(schema.name);
  Result r;
  Status s = [&] {
    UnflushedWrite unflushed(*this, schema.name);
    return conn_->exec(sql, valueParams(values), "Cannot post to " + schema.name, &r);
  }();
  if (!s) return keyViolation(schema, values, s);
  RowId id = 0;
  if (!parseInt(PQgetvalue(r.get(), 0, 0), id))
    return Status::error(kStoreFault, "Cannot post to " + schema.name + ": no record id");
  if (beforeCommit) HOST_RETURN_IF_ERROR(beforeCommit(id));
  return id;
}

Status PostgresTableStore::insertLocked(const TableSchema& schema, const std::string& table,
                                        const std::vector<Value>& values,
                                        const std::function<Status(RowId)>& beforeCommit,
                                        RowId& newId) {
  // The lock is taken in the statement, before the commit shows the record to anyone. The
  // values are typed here, since a SELECT list does not take its columns' types.
  std::string sql = "INSERT INTO " + table + "(" + kIdColumn, select = "SELECT id";
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    std::string col;
    HOST_RETURN_IF_ERROR(quoteIdentifier(schema.fields[i].name, col));
    sql += "," + col;
    select += ",$" + std::to_string(i + 1) + "::" + paramType(schema.fields[i].type);
  }
  sql += ") " + select + " FROM (SELECT nextval('\"_row_ids\"') AS id) AS drawn WHERE " +
         "pg_try_advisory_lock(" + kRecordSpace + ", id::integer) RETURNING " + kIdColumn;
  const std::string context = "Cannot post to " + schema.name;
  noteOwnWrite(schema.name);
  Result r;
  Status written = [&] {
    UnflushedWrite unflushed(*this, schema.name);
    return conn_->exec(sql, valueParams(values), context, &r);
  }();
  if (Status s = std::move(written); !s) {
    // A session's lock outlasts the failed statement that took it: the id drawn, this
    // connection's latest, is let go. A statement refused before it ran (a right this user
    // lacks) drew none, and whenever the latest id is not this statement's it may be a record
    // this connection holds: that lock stays.
    if (!conn_->lost() && s.code() != kNotAllowed) {
      std::string held = "{";
      for (RowId h : heldRecords_) held += (held.size() > 1 ? "," : "") + std::to_string(h);
      (void)conn_->exec(std::string("SELECT pg_advisory_unlock(") + kRecordSpace +
                            ", drawn.id::integer) FROM (SELECT currval('\"_row_ids\"') AS id) "
                            "AS drawn WHERE NOT drawn.id = ANY($1::bigint[])",
                        {held + "}"}, "Cannot release a lock");
    }
    return keyViolation(schema, values, s);
  }
  // Nobody can know an id not yet handed out, but another application's lock of that number
  // in the store's class would make it so: nothing is written then.
  if (PQntuples(r.get()) == 0) return Status::error(kRecordLocked, "held by another user");
  RowId id = 0;
  if (!parseInt(PQgetvalue(r.get(), 0, 0), id))
    return Status::error(kStoreFault, context + ": no record id");
  heldRecords_.insert(id);
  if (Status s = beforeCommit(id); !s) {
    // Written and committed already, but never let go: nobody has taken it for free.
    const Status gone = remove(schema, id);
    unlockRecord(schema.name, id);
    return gone ? s : gone;
  }
  newId = id;
  return Status::ok();
}

Status PostgresTableStore::updateSql(const TableSchema& schema, std::string& sql) {
  std::string table;
  HOST_RETURN_IF_ERROR(quoteIdentifier(schema.name, table));
  sql = "UPDATE " + table + " SET ";
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    std::string col;
    HOST_RETURN_IF_ERROR(quoteIdentifier(schema.fields[i].name, col));
    sql += (i ? "," : "") + col + "=$" + std::to_string(i + 1);
  }
  sql += std::string(" WHERE ") + kIdColumn + "=$" + std::to_string(schema.fields.size() + 1);
  return Status::ok();
}

namespace {

Status updated(const TableSchema& schema, const PGresult* r) {
  if (std::strcmp(PQcmdTuples(const_cast<PGresult*>(r)), "0") == 0)
    return Status::error(kRecordNotFound,
                         "The record of " + schema.name + " was deleted by another user");
  return Status::ok();
}

}  // namespace

Status PostgresTableStore::update(const TableSchema& schema, RowId id,
                                  const std::vector<Value>& values) {
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  std::string sql;
  HOST_RETURN_IF_ERROR(updateSql(schema, sql));
  Params p = valueParams(values);
  p.push_back(std::to_string(id));
  noteOwnWrite(schema.name);
  UnflushedWrite unflushed(*this, schema.name);
  Result r;
  // The writes put off go out ahead of it, in its exchange; their failure, which undoes the
  // transaction, is theirs to report.
  Status s = execSettling(sql, p, "Cannot post to " + schema.name, r);
  if (!s) return nesting_.undone() ? s : keyViolation(schema, values, s);
  return updated(schema, r.get());
}

// One exchange: outside a transaction the write and the handover of its lock are one
// transaction of their own, committed by the exchange's end. The record's lock passes to the
// transaction (which holds it until its commit has ended) before the connection lets go, so
// the next holder reads what was written; a failed write runs nothing after it, and keeps the
// lock.
Status PostgresTableStore::updateAndUnlock(const TableSchema& schema, RowId id,
                                           const std::vector<Value>& values) {
  if (!heldRecords_.count(id)) return update(schema, id, values);
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  std::vector<Connection::Statement> statements(1);
  HOST_RETURN_IF_ERROR(updateSql(schema, statements[0].sql));
  statements[0].params = valueParams(values);
  statements[0].params.push_back(std::to_string(id));
  const bool own = !conn_->inTransaction();
  statements.push_back({own ? recordHandoverSql() : recordUnlockSql(), {std::to_string(id)}});
  noteOwnWrite(schema.name);
  UnflushedWrite unflushed(*this, schema.name);
  std::vector<Result> r;
  // The writes put off go out ahead of them, in their exchange.
  Status s = execTogetherSettling(std::move(statements), "Cannot post to " + schema.name, r);
  if (!s) return nesting_.undone() ? s : keyViolation(schema, values, s);
  heldRecords_.erase(id);
  return updated(schema, r[0].get());
}

std::string PostgresTableStore::recordHandoverSql() {
  return "SELECT pg_advisory_xact_lock(" + std::string(kRecordSpace) +
         ", $1::integer), pg_advisory_unlock(" + kRecordSpace + ", $1::integer)";
}

Status PostgresTableStore::commitHandingOver(
    const std::vector<std::pair<RowId, std::string>>& handed) {
  std::string array = "{";
  for (std::size_t i = 0; i < handed.size(); ++i)
    array += (i ? "," : "") + std::to_string(handed[i].first);
  array += "}";
  // Each lock passes to the transaction (which holds it until its commit has ended) before the
  // connection lets go; should the handover fail, the COMMIT after it in the exchange does not
  // run, and the transaction is rolled back with the locks kept.
  const std::string handover = "SELECT pg_advisory_xact_lock(" + std::string(kRecordSpace) +
                               ", k::integer), pg_advisory_unlock(" + kRecordSpace +
                               ", k::integer) FROM unnest($1::bigint[]) AS k";
  std::vector<Connection::Statement> statements{{handover, {array}}, {"COMMIT", {}}};
  // The records read again after the commit, as it left them, where their definitions are
  // known (a cursor holds their tables).
  std::vector<const TableSchema*> rereads;
  for (const auto& [id, table] : handed) {
    const TableSchema* schema = definitions_.find(table);
    std::string sql;
    if (!schema || gone(id) || !fetchSql(*schema, sql)) continue;
    rereads.push_back(schema);
    statements.push_back({std::move(sql), {std::to_string(id)}});
  }
  std::vector<Result> r;
  Status s = conn_->execTogether(statements, "Cannot commit", r);
  if (!r.empty() && r[0])
    for (const auto& entry : handed) heldRecords_.erase(entry.first);
  if (!s && !conn_->lost() && conn_->inTransaction())
    (void)conn_->execScript("ROLLBACK", "Cannot roll back");
  if (!s || !takeNotices()) return s;
  for (std::size_t i = 0; i < rereads.size(); ++i) {
    std::vector<StoredRow> rows;
    if (!readRows(*rereads[i], r[2 + i].get(), rows)) continue;
    cache_.entry(0, rereads[i]->name, statements[2 + i].sql, statements[2 + i].params).rows =
        std::move(rows);
  }
  return s;
}

Status PostgresTableStore::removeSql(const TableSchema& schema, RowId id,
                                     Connection::Statement& out) {
  std::string table;
  HOST_RETURN_IF_ERROR(quoteIdentifier(schema.name, table));
  out = {"DELETE FROM " + table + " WHERE " + kIdColumn + "=$1", {std::to_string(id)}};
  return Status::ok();
}

Status PostgresTableStore::removedOne(const TableSchema& schema, const PGresult* r) {
  if (std::strcmp(PQcmdTuples(const_cast<PGresult*>(r)), "0") == 0)
    return Status::error(kRecordNotFound,
                         "The record of " + schema.name + " was deleted by another user");
  return Status::ok();
}

Status PostgresTableStore::remove(const TableSchema& schema, RowId id) {
  HOST_RETURN_IF_ERROR(settle());
  HOST_RETURN_IF_ERROR(nesting_.requireLive());
  Connection::Statement statement;
  HOST_RETURN_IF_ERROR(removeSql(schema, id, statement));
  noteOwnWrite(schema.name);
  UnflushedWrite unflushed(*this, schema.name);
  Result r;
  HOST_RETURN_IF_ERROR(
      conn_->exec(statement.sql, statement.params, "Cannot delete from " + schema.name, &r));
  HOST_RETURN_IF_ERROR(removedOne(schema, r.get()));
  if (!conn_->inTransaction() && heldRecords_.count(id)) deletedHeld_.insert(id);
  noteDeleted({id});
  return Status::ok();
}

void PostgresTableStore::noteDeleted(const std::vector<RowId>& ids) {
  auto& into = conn_->inTransaction() ? deletedInTransaction_ : deleted_;
  // Only a shortcut: past a bound, start afresh.
  if (into.size() + ids.size() > kDeletedKept) into.clear();
  into.insert(ids.begin(), ids.end());
}

bool PostgresTableStore::gone(RowId id) const {
  return deleted_.count(id) || (conn_->inTransaction() && deletedInTransaction_.count(id));
}

void PostgresTableStore::endDeletes(bool committed) {
  if (committed) {
    if (deleted_.size() + deletedInTransaction_.size() > kDeletedKept) deleted_.clear();
    deleted_.merge(deletedInTransaction_);
  }
  deletedInTransaction_.clear();
}

Status PostgresTableStore::lockRecord(std::string_view, RowId id) {
  // Advisory locks count their takes; this connection takes each record's lock once.
  if (heldRecords_.count(id)) return Status::ok();
  Result r;
  HOST_RETURN_IF_ERROR(
      conn_->exec(recordLockSql(), {std::to_string(id)}, "Cannot lock a record", &r));
  if (!isTrue(r)) return recordLockRefusal(*conn_, kRecordSpace, id);
  heldRecords_.insert(id);
  return Status::ok();
}

std::string PostgresTableStore::recordLockSql() {
  return "SELECT pg_try_advisory_lock(" + std::string(kRecordSpace) + ", $1::integer)";
}

// One exchange with the server: the lock's statement, then the record's read, a statement of
// its own so that it sees what the lock's last holder committed before letting go.
StatusOr<std::optional<StoredRow>> PostgresTableStore::lockAndFetch(const TableSchema& schema,
                                                                    RowId id) {
  HOST_RETURN_IF_ERROR(settle());
  if (heldRecords_.count(id)) return fetch(schema, id);
  std::string read;
  HOST_RETURN_IF_ERROR(fetchSql(schema, read));
  const std::string key = std::to_string(id);
  // The reread is the latest word on the record: kept as a fetch's, for the cursors that read
  // the record next while nothing has changed.
  ReadCache::Entry* cached = nullptr;
  HOST_RETURN_IF_ERROR(cachedRead(schema.name, read, {key}, cached));
  std::vector<Result> r;
  HOST_RETURN_IF_ERROR(
      conn_->execTogether({{recordLockSql(), {key}}, {read, {key}}}, "Cannot lock a record", r));
  if (!isTrue(r[0])) return recordLockRefusal(*conn_, kRecordSpace, id);
  heldRecords_.insert(id);
  std::vector<StoredRow> rows;
  if (Status s = readRows(schema, r[1].get(), rows); !s) {
    unlockRecord(schema.name, id);
    return s;
  }
  if (cached) cached->rows = rows;
  if (rows.empty()) return std::optional<StoredRow>();
  return std::optional<StoredRow>(std::move(rows.front()));
}

void PostgresTableStore::unlockRecord(std::string_view, RowId id) {
  if (!heldRecords_.erase(id)) return;
  // The lock of a record whose delete has committed guards nothing (ids are never used again):
  // its release goes with the next statement, rather than in an exchange of its own.
  if (deletedHeld_.erase(id) && !conn_->inTransaction()) {
    conn_->sendWithNext({recordUnlockSql(), {std::to_string(id)}});
    return;
  }
  release(recordUnlockSql(), std::to_string(id));
}

std::string PostgresTableStore::recordUnlockSql() {
  return "SELECT pg_advisory_unlock(" + std::string(kRecordSpace) + ", $1::integer)";
}

void PostgresTableStore::release(const std::string& sql, std::string key) {
  // A transaction a failed statement aborted runs nothing until it is rolled back, a release
  // neither: it is made once the rollback is.
  if (conn_->inTransaction() && conn_->transactionFailed()) {
    releasesAfterRollback_.push_back({sql, {std::move(key)}});
    return;
  }
  // A release that fails needs nothing more: it fails only with the connection, and a lost
  // connection's locks ended with it.
  if (Status s = conn_->exec(sql, {std::move(key)}, "Cannot release a lock"); !s) return;
}

void PostgresTableStore::releaseAfterRollback() {
  std::vector<Connection::Statement> releases;
  releases.swap(releasesAfterRollback_);
  for (const Connection::Statement& r : releases)
    if (Status s = conn_->exec(r.sql, r.params, "Cannot release a lock"); !s) return;
}

StatusOr<bool> PostgresTableStore::probeRecordLock(std::string_view table, RowId id) {
  // A loop over a view's records inside a transaction probes them one after another, mostly
  // at ids close together: the ids after this one are probed with it. Whoever locks one of
  // them meanwhile and changes it makes this transaction's write of it fail, or finds it as
  // this transaction left it.
  const std::uint64_t transaction = exclusiveTransaction();
  if (probedFree_.covers(table, id, transaction)) return false;
  // The server looks through every lock it holds whatever the span: a wide one costs nothing
  // more, and spares the loop's later probes their round trips.
  const RowId to = transaction != 0 ? id + kProbeSpan : id + 1;
  Result r;
  HOST_RETURN_IF_ERROR(conn_->exec(
      "SELECT objid::bigint FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 2 AND "
      "granted AND classid = $1::oid AND objid::bigint >= $2 AND objid::bigint < $3 AND pid <> "
      "pg_backend_pid() AND database = (SELECT oid FROM pg_database WHERE datname = "
      "current_database()) ORDER BY 1 LIMIT 1",
      {kRecordSpace, std::to_string(id), std::to_string(to)}, "Cannot test a record lock", &r));
  std::int64_t first = 0;
  if (PQntuples(r.get()) == 0) {
    probedFree_.note(table, id, to, transaction);
    return false;
  }
  if (!parseInt(PQgetvalue(r.get(), 0, 0), first))
    return Status::error(kStoreFault, "Cannot test a record lock");
  const bool heldByOther = first == id;
  if (!heldByOther) probedFree_.note(table, id, first, transaction);
  return heldByOther;
}

// FNV-1a over the upper-case name, as a signed 32-bit number: the same for every connection,
// computed without asking the server or writing anything. Two names that shared a number
// would only make each other's claims look taken.
std::string PostgresTableStore::tableNumber(std::string_view table) {
  std::uint32_t h = 2166136261u;
  for (char c : toUpperAscii(table)) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return std::to_string(static_cast<std::int32_t>(h));
}

Status PostgresTableStore::beginTableUse(std::string_view table) {
  const std::string context = "Cannot open table " + std::string(table);
  std::vector<Connection::Statement> statements = {
      {"SELECT pg_try_advisory_lock_shared(" + std::string(kTableUseSpace) + ", $1::integer)",
       {tableNumber(table)}}};
  // Outside a transaction the definition is read with the claim, by a statement of its own,
  // which sees what was committed before the claim was had: it stays true while the claim
  // lasts. A transaction's reads see what was committed when it began.
  const bool readDefinitionToo = !conn_->inTransaction();
  if (readDefinitionToo) statements.push_back({kDefinitionSql, {std::string(table)}});
  std::vector<Result> r;
  if (Status s = conn_->execTogether(statements, context, r); !s) {
    if (!r.empty() && isTrue(r[0])) release(statements[0].sql, *statements[0].params[0]);
    return s;
  }
  if (!isTrue(r[0])) return Status::error(kRecordLocked, "held by another user");
  definitions_.claimed(table);
  std::optional<TableSchema> schema;
  if (readDefinitionToo && readDefinition(r[1].get(), schema) && schema)
    definitions_.readWhileClaimed(*schema);
  return Status::ok();
}

void PostgresTableStore::endTableUse(std::string_view table) {
  definitions_.released(table);
  release("SELECT pg_advisory_unlock_shared(" + std::string(kTableUseSpace) + ", $1::integer)",
          tableNumber(table));
}

Status PostgresTableStore::claimTableExclusive(std::string_view table) {
  const std::string number = tableNumber(table);
  Result r;
  HOST_RETURN_IF_ERROR(
      conn_->exec("SELECT pg_try_advisory_lock(" + std::string(kTableUseSpace) + ", $1::integer)",
                  {number}, "Cannot claim table " + std::string(table), &r));
  if (!isTrue(r))
    return Status::error(kTableInUse, "Table " + std::string(table) + " is in use by another user");
  return Status::ok();
}

void PostgresTableStore::releaseTableExclusive(std::string_view table) {
  release("SELECT pg_advisory_unlock(" + std::string(kTableUseSpace) + ", $1::integer)",
          tableNumber(table));
}

// Every change by another connection is announced on kChangeChannel when it commits; this
// connection's own writes are counted as they are sent, since it reads them before they commit.
// Looking costs no round trip: the announcements are on the connection's socket already, or
// came along with the reply to an earlier statement.
StatusOr<std::uint64_t> PostgresTableStore::changeStamp() {
  HOST_RETURN_IF_ERROR(takeNotices());
  return changes_;
}

Status PostgresTableStore::takeNotices() {
  std::uint64_t notices = 0;
  HOST_RETURN_IF_ERROR(conn_->takeNotifications(notices));
  if (notices == 0) return Status::ok();
  changes_ += notices;
  cache_.clear();
  return Status::ok();
}

void PostgresTableStore::noteOwnWrite(std::string_view table) {
  ++changes_;
  cache_.forgetTable(table);
}

Status PostgresTableStore::cachedRead(std::string_view table, const std::string& sql,
                                      const Params& params, ReadCache::Entry*& out) {
  out = nullptr;
  // A repeatable read's reads stay as read but for its own writes, which move the stamp: kept
  // for that transaction alone. Another transaction's (one undone, or failed by a statement)
  // may be undone yet, or run nothing more: nothing is kept in it.
  const std::uint64_t transaction = exclusiveTransaction();
  if (conn_->inTransaction() && (transaction == 0 || conn_->transactionFailed()))
    return Status::ok();
  HOST_RETURN_IF_ERROR(takeNotices());
  out = &cache_.entry(transaction, table, sql, params);
  return Status::ok();
}

Status PostgresTableStore::checkIntegrity(std::vector<std::string>& problems) {
  Result r;
  HOST_RETURN_IF_ERROR(conn_->exec(
      "SELECT t.name, t.definition, (SELECT count(*) FROM pg_attribute a WHERE a.attrelid = "
      "to_regclass(quote_ident(t.name)) AND a.attnum > 0 AND NOT a.attisdropped) FROM \"_tables\" "
      "t ORDER BY t.name",
      {}, "Cannot check the table store in " + location_, &r));
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    const std::string name = PQgetvalue(r.get(), i, 0);
    const auto schema = TableSchema::parse(name, PQgetvalue(r.get(), i, 1));
    std::int64_t columns = 0;
    if (!schema) {
      problems.push_back("Table " + name + " has a damaged definition");
    } else if (!parseInt(PQgetvalue(r.get(), i, 2), columns) || columns == 0) {
      problems.push_back("Table " + name + " is damaged: its records are missing");
    } else if (columns != static_cast<std::int64_t>(schema->fields.size()) + 1) {
      problems.push_back("Table " + name + " is damaged: its records do not match its definition");
    } else {
      HOST_RETURN_IF_ERROR(findDamagedValues(*conn_, *schema, problems));
    }
  }
  return Status::ok();
}

// The stores' checks, as statements the server runs over its own indexes: only the records
// found (and how many) come back over the connection, never the tables.

StatusOr<Findings> PostgresTableStore::findRecords(const TableSchema& table,
                                                   const std::string& fromWhere,
                                                   const std::string& order, const Params& params,
                                                   std::size_t limit) {
  Findings out;
  HOST_RETURN_IF_ERROR(settle());
  const std::string context = "Cannot check table " + table.name;
  Result counted;
  HOST_RETURN_IF_ERROR(conn_->exec("SELECT count(*) " + fromWhere, params, context, &counted));
  if (!parseInt(PQgetvalue(counted.get(), 0, 0), out.total))
    return Status::error(kStoreFault, context);
  if (out.total == 0 || limit == 0) return out;
  std::string columns;
  HOST_RETURN_IF_ERROR(selectList(table, columns));
  Result rows;
  HOST_RETURN_IF_ERROR(conn_->exec("SELECT " + columns + " " + fromWhere + " ORDER BY " + order +
                                       " LIMIT " + std::to_string(limit),
                                   params, context, &rows));
  HOST_RETURN_IF_ERROR(readRows(table, rows.get(), out.rows));
  return out;
}

StatusOr<Findings> PostgresTableStore::doFindMisshapen(const TableSchema& table, int field,
                                                       const TextShape& shape, std::size_t limit) {
  CheckQuery q;
  HOST_RETURN_IF_ERROR(misshapenQuery(PgDialect(), table, field, shape, q));
  return findRecords(table, q.fromWhere, q.order, valueParams(q.binds), limit);
}

StatusOr<Value> PostgresTableStore::doHighestValue(const TableSchema& table, int field,
                                                   const TextShape* shape) {
  Value out = Value::blank();
  HOST_RETURN_IF_ERROR(settle());
  CheckQuery q;
  std::string columns;
  HOST_RETURN_IF_ERROR(highestValueQuery(PgDialect(), table, field, shape, q));
  HOST_RETURN_IF_ERROR(selectList(table, columns));
  Result r;
  HOST_RETURN_IF_ERROR(
      conn_->exec("SELECT " + columns + " " + q.fromWhere + " ORDER BY " + q.order + " LIMIT 1",
                  valueParams(q.binds), "Cannot check table " + table.name, &r));
  std::vector<StoredRow> rows;
  HOST_RETURN_IF_ERROR(readRows(table, r.get(), rows));
  if (!rows.empty()) out = rows.front().values[static_cast<std::size_t>(field)];
  return out;
}

Status PostgresTableStore::hasUniqueKeyIndex(const TableSchema& table, bool& out) {
  out = false;
  const std::string context = "Cannot read the indexes of " + table.name;
  Result r;
  HOST_RETURN_IF_ERROR(conn_->exec(
      "SELECT a.attname FROM pg_index i CROSS JOIN unnest(i.indkey::int2[]) WITH ORDINALITY AS "
      "k(attnum, n) JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum "
      "WHERE i.indexrelid = to_regclass(quote_ident($1)) AND i.indrelid = "
      "to_regclass(quote_ident($2)) AND i.indisunique AND i.indisvalid AND i.indpred IS NULL "
      "ORDER BY k.n",
      {table.name + "#key", table.name}, context, &r));
  out = PQntuples(r.get()) == table.keyFields;
  for (int i = 0; out && i < table.keyFields; ++i)
    out = PQgetvalue(r.get(), i, 0) == table.fields[static_cast<std::size_t>(i)].name;
  return Status::ok();
}

StatusOr<Findings> PostgresTableStore::doFindDuplicateKeys(const TableSchema& table,
                                                           std::size_t limit) {
  bool enforced = false;
  HOST_RETURN_IF_ERROR(hasUniqueKeyIndex(table, enforced));
  // The server keeps a valid unique index free of repeated keys; it lets keys with a blank
  // field repeat, though: where the index is there, only those are looked at.
  CheckQuery q;
  HOST_RETURN_IF_ERROR(duplicateKeysQuery(
      PgDialect(), table, enforced ? KeysSearched::kWithBlankField : KeysSearched::kAll,
      Carried::kWholeRecord, q));
  return findRecords(table, q.fromWhere, q.order, {}, limit);
}

// The server's planner picks the side to look up from.
StatusOr<Findings> PostgresTableStore::doFindSharedKeys(const TableSchema& table,
                                                        const TableSchema& other,
                                                        std::size_t limit) {
  CheckQuery q;
  HOST_RETURN_IF_ERROR(sharedKeysQuery(PgDialect(), table, other, q));
  return findRecords(table, q.fromWhere, q.order, {}, limit);
}

StatusOr<Findings> PostgresTableStore::doFindUnlinked(const TableSchema& table,
                                                      const std::vector<int>& linkOrder,
                                                      const TableSchema& target,
                                                      std::size_t limit) {
  const PgDialect dialect;
  const auto linkSize = static_cast<std::size_t>(target.keyFields);
  const std::vector<int> link(linkOrder.begin(),
                              linkOrder.begin() + static_cast<std::ptrdiff_t>(linkSize));
  std::string t, m, linked, order;
  HOST_RETURN_IF_ERROR(quoteIdentifier(table.name, t));
  HOST_RETURN_IF_ERROR(quoteIdentifier(target.name, m));
  HOST_RETURN_IF_ERROR(
      fieldsEqual(dialect, "m", target, target.keyOrder(), "t", table, link, linked));
  HOST_RETURN_IF_ERROR(columnList(dialect, table, linkOrder, "", ", ", " NULLS FIRST", order));
  // A blank link field equals nothing: NOT EXISTS holds for it.
  return findRecords(
      table,
      "FROM " + t + " AS t WHERE NOT EXISTS (SELECT 1 FROM " + m + " AS m WHERE " + linked + ")",
      order + ", " + kIdColumn, {}, limit);
}

}  // namespace host::postgres
