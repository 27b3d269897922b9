/*
 * Gives the benchmarks plain libpq connections and a database that lives as long as one object.
 * Replies on such a connection pass through one check, which throws on a failed status and
 * otherwise returns a single field as text. The database object connects to the base server to
 * create its database, installs the tables over the new connection string, and goes back to the
 * base server to drop it.
 */
#include "bench/server_db.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/admin.h"
#include "host/postgres/postgres_table_store.h"

namespace bench {

namespace {
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

// Column `column` of the first row of `r`, or "" when it has no rows; throws when it failed.
std::string firstRow(PGconn* conn, const Result& r, int column = 0) {
  const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
    throw std::runtime_error(PQerrorMessage(conn));
  // PQgetvalue points into the result, so the field is copied out while the caller still holds it.
  // An SQL NULL also comes back as "".
  return st == PGRES_TUPLES_OK && PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, column) : "";
}
}  // namespace

RawConnection::RawConnection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string why = PQerrorMessage(conn_);
    // The destructor does not run when a constructor throws, so the connection is closed here,
    // after its message is copied.
    PQfinish(conn_);
    throw std::runtime_error(why);
  }
}

void RawConnection::prepare(const char* name, const char* sql) {
  firstRow(conn_, Result(PQprepare(conn_, name, sql, 0, nullptr)));
}

std::string RawConnection::run(const char* name, const std::vector<const char*>& params,
                               int column) {
  return firstRow(conn_,
                  Result(PQexecPrepared(conn_, name, static_cast<int>(params.size()), params.data(),
                                        nullptr, nullptr, 0)),
                  column);
}

std::string RawConnection::plain(const std::string& sql) {
  return firstRow(conn_, Result(PQexec(conn_, sql.c_str())));
}

std::string BenchDatabase::server() {
  const char* base = std::getenv("INVOICEFORM_BENCH_PG");
  if (!base || !*base) throw std::runtime_error("INVOICEFORM_BENCH_PG is not set");
  return base;
}

BenchDatabase::BenchDatabase(const std::string& suffix)
    : base_(server()), name_("bench_" + std::to_string(getpid()) + "_" + suffix) {
  RawConnection(base_).plain("CREATE DATABASE \"" + name_ + "\"");
  conninfo_ = base_ + " dbname=" + name_;
  if (host::Status s = app::installTables(host::StoreLocation::server(conninfo_), 1); !s) {
    // As the destructor will not run after the throw below, the new database is dropped here.
    drop();
    throw std::runtime_error("install the tables: " + s.message());
  }
}

BenchDatabase::~BenchDatabase() { drop(); }

void BenchDatabase::drop() const {
  try {
    // PostgreSQL refuses to drop the database a session is connected to, hence the base
    // connection; FORCE ends sessions still open on it.
    RawConnection(base_).plain("DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE)");
  } catch (const std::exception&) {
    // Left for the one who runs the server: a throwaway one goes with the run.
  }
}

PGconn* storeConnection(host::Session& session) {
  auto* store = dynamic_cast<host::postgres::PostgresTableStore*>(&session.sharedStore());
  // The cast gives null for any other kind of store. The pointer returned below still belongs to
  // the store, so callers must not finish it.
  if (!store) throw std::runtime_error("the session's shared tables are not on a server");
  return store->connection().raw();
}

}  // namespace bench
