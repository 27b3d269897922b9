/*
 * Performs the locking, copying and restoring of one invoice with bare prepared statements,
 * keeping the copies in a SQLite file. The constructor prepares the statements, so the server
 * tables must already exist. A touch locks the invoice and copies its rows into two local tables;
 * either an untouch or a rollback must follow before the next touch, because both remove those
 * tables. A separate function fills the server with an invoice to work on.
 */
#include "bench/server_raw_invoice.h"

#include <stdexcept>
#include <vector>

#include "data/invoice_tables.h"

namespace bench {

namespace {

struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

// Waits for the reply, so the parameter pointers need to live only as long as the call. The caller
// owns the returned rows, and a failure throws with the statement's name in front.
Result run(PGconn* conn, const char* name, const std::vector<const char*>& params) {
  Result r(PQexecPrepared(conn, name, static_cast<int>(params.size()), params.data(), nullptr,
                          nullptr, 0));
  const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
    throw std::runtime_error(std::string(name) + ": " + PQerrorMessage(conn));
  return r;
}

// An element of an array literal: quoted, with its quotes and backslashes escaped.
void addElement(std::string& array, const unsigned char* text) {
  // The array begins as "{", so a size of 1 means no element yet and no comma: {"a" and then
  // {"a","b". The caller adds the closing brace.
  array += array.size() > 1 ? ",\"" : "\"";
  for (const unsigned char* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') array += '\\';
    array += static_cast<char>(*c);
  }
  array += '"';
}

// The order is shared by the select, the columns of the local table d, the array types of the
// insert and the select list that fills an invoice; change them together.
constexpr const char* kDetailColumns =
    "\"itemNumber\",\"SequenceNumber\",\"InvoiceNumber\",\"Quantity\",\"Description\",\"Amount\"";

}  // namespace

ServerRawInvoice::ServerRawInvoice(const std::string& conninfo, const std::string& invoice,
                                   const std::string& dir)
    : raw_(conninfo), invoice_(invoice), copies_(dir + "/copies.sqlite") {
  copies_.exec("PRAGMA synchronous=NORMAL");
  // The lock record need not outlive a crash of the server: its commit does not wait for the
  // log's flush (the setting, local to the statement's own transaction, set in the statement).
  raw_.prepare("lock",
               "INSERT INTO \"Entitylk\"(\"EntityID\",\"UserID\") SELECT $1::text, $2::text "
               "FROM (SELECT set_config('synchronous_commit', 'off', true)) AS unflushed");
  raw_.prepare("master",
               "SELECT \"InvoiceNumber\",\"Name\",\"Amount\",\"Date\" FROM \"MASTER.DB\" WHERE "
               "\"InvoiceNumber\" = $1");
  raw_.prepare("lines", (std::string("SELECT ") + kDetailColumns +
                         " FROM \"DETAIL.DB\" WHERE \"InvoiceNumber\" = $1")
                            .c_str());
  raw_.prepare("unlock", "DELETE FROM \"Entitylk\" WHERE \"EntityID\" = $1");
  raw_.prepare("delete lines", "DELETE FROM \"DETAIL.DB\" WHERE \"InvoiceNumber\" = $1");
  // unnest pairs the arrays by position, so one statement restores any number of lines. With no
  // lines each array is {} and no row is inserted.
  raw_.prepare("insert lines", (std::string("INSERT INTO \"DETAIL.DB\"(") + kDetailColumns +
                                ") SELECT * FROM unnest($1::text[], $2::smallint[], $3::text[], "
                                "$4::float8[], $5::text[], $6::numeric[])")
                                   .c_str());
  raw_.prepare("master back",
               "UPDATE \"MASTER.DB\" SET \"Name\" = $2, \"Amount\" = $3, \"Date\" = $4 WHERE "
               "\"InvoiceNumber\" = $1");
  raw_.prepare("begin", "BEGIN");
  raw_.prepare("commit", "COMMIT");
}

void ServerRawInvoice::touch() {
  PGconn* conn = raw_.raw();
  // No transaction is open, so the lock is committed before the rows are read. If it fails,
  // nothing is read or copied.
  run(conn, "lock", {invoice_.c_str(), "bench"});
  const Result master = run(conn, "master", {invoice_.c_str()});
  const Result lines = run(conn, "lines", {invoice_.c_str()});
  // One SQLite transaction covers both tables and their rows. The tables must not exist yet. The
  // line's Amount is kept as TEXT so that its decimal digits come back unchanged.
  copies_.exec(
      "BEGIN;CREATE TABLE m(\"InvoiceNumber\" TEXT,\"Name\" TEXT,\"Amount\" TEXT,\"Date\" TEXT);"
      "CREATE TABLE d(\"itemNumber\" TEXT,\"SequenceNumber\" INTEGER,\"InvoiceNumber\" TEXT,"
      "\"Quantity\" REAL,\"Description\" TEXT,\"Amount\" TEXT)");
  auto copy = [](RawStatement& insert, const PGresult* rows) {
    for (int i = 0; i < PQntuples(rows); ++i) {
      for (int f = 0; f < PQnfields(rows); ++f) {
        // PQgetvalue gives "" for NULL as well, so NULL is asked for separately. SQLite counts
        // parameters from 1, libpq fields from 0.
        if (PQgetisnull(rows, i, f))
          insert.bindNull(f + 1);
        else
          insert.bind(f + 1, std::string_view(PQgetvalue(rows, i, f)));
      }
      insert.run();
    }
  };
  {
    RawStatement m(copies_.db(), "INSERT INTO m VALUES(?,?,?,?)");
    RawStatement d(copies_.db(), "INSERT INTO d VALUES(?,?,?,?,?,?)");
    copy(m, master.get());
    copy(d, lines.get());
  }
  copies_.exec("COMMIT");
}

// Gives up the lock without writing the copies back, so the server's rows stay as they are.
void ServerRawInvoice::untouch() {
  run(raw_.raw(), "unlock", {invoice_.c_str()});
  copies_.exec("DROP TABLE m;DROP TABLE d");
}

void ServerRawInvoice::rollback() {
  // One array for each detail column: two lines numbered 1 and 2 make the second array {"1","2"}.
  // All copies are read before the server transaction begins, so a missing master copy throws with
  // nothing sent.
  std::vector<std::string> arrays(6, "{");
  std::vector<std::string> master(4);
  {
    // The block ends both statements before the tables are dropped; m is not stepped to its end,
    // and SQLite will not drop a table that a statement is still reading.
    RawStatement d(copies_.db(), "SELECT * FROM d");
    while (d.step())
      for (int f = 0; f < 6; ++f) addElement(arrays[f], sqlite3_column_text(d.handle(), f));
    RawStatement m(copies_.db(), "SELECT * FROM m");
    if (!m.step()) throw std::runtime_error("no master copy");
    for (int f = 0; f < 4; ++f)
      master[f] = reinterpret_cast<const char*>(sqlite3_column_text(m.handle(), f));
  }
  for (std::string& a : arrays) a += "}";
  PGconn* conn = raw_.raw();
  // Lines, master row and lock change in one transaction, so other sessions never see the invoice
  // unlocked but half restored.
  run(conn, "begin", {});
  run(conn, "delete lines", {invoice_.c_str()});
  run(conn, "insert lines",
      {arrays[0].c_str(), arrays[1].c_str(), arrays[2].c_str(), arrays[3].c_str(),
       arrays[4].c_str(), arrays[5].c_str()});
  run(conn, "master back",
      {master[0].c_str(), master[1].c_str(), master[2].c_str(), master[3].c_str()});
  run(conn, "unlock", {invoice_.c_str()});
  run(conn, "commit", {});
  // Reached only once the commit has succeeded, since a failed statement throws; until then the
  // copies are kept.
  copies_.exec("DROP TABLE m;DROP TABLE d");
}

// The lock table holds the invoice's key under another column name. The count is returned as text.
std::string ServerRawInvoice::count(const std::string& table) {
  return raw_.plain("SELECT count(*) FROM " + quoted(table) + " WHERE \"" +
                    (table == "Entitylk" ? "EntityID" : "InvoiceNumber") + "\" = '" + invoice_ +
                    "'");
}

// Item keys run from firstItem + 1 to firstItem + lines, so invoices in one database need ranges
// that do not overlap. With firstItem 1 and 3 lines, the keys are 2 to 4, the master amount is 30
// and the counter is raised to at least 6; greatest keeps a counter that is already higher.
void fillServerInvoice(const std::string& conninfo, int number, int lines, int firstItem) {
  const std::string invoice = "'" + data::formatKey(number) + "'";
  RawConnection(conninfo).plain(
      "BEGIN;"
      "INSERT INTO \"MASTER.DB\"(\"InvoiceNumber\",\"Name\",\"Amount\",\"Date\") VALUES(" +
      invoice + ",'Customer " + std::to_string(number) + "'," + std::to_string(10 * lines) +
      ",'2024-10-01');"
      "INSERT INTO \"DETAIL.DB\"(" +
      kDetailColumns + ") SELECT lpad((g + " + std::to_string(firstItem) +
      ")::text, 12, '0'), g, " + invoice + ", 1, 'Item', 10 FROM generate_series(1, " +
      std::to_string(lines) +
      ") g;"
      "UPDATE \"Sequence\" SET \"SequenceNumber\" = greatest(\"SequenceNumber\", " +
      std::to_string(firstItem + lines + 2) + ");COMMIT");
}

}  // namespace bench
