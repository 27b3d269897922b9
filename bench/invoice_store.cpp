/*
 * Fills a directory with invoices once and leaves a marker file, so a later call for the same size
 * returns at once. Otherwise the directory is wiped, the tables are installed afresh and two
 * prepared statements insert the rows. A failed check throws before the marker is written, so the
 * next call starts again from nothing.
 */
#include "bench/invoice_store.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "app/admin.h"
#include "data/invoice_tables.h"
#include "host/sqlite/sqlite_table_store.h"

namespace bench {

namespace {
void check(const host::Status& s) {
  if (!s) throw std::runtime_error(s.message());
}
void checkRc(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(sqlite3_errmsg(db));
}
}  // namespace

void ensureInvoiceStore(const std::string& dir, std::int64_t invoices, int lines) {
  // The size is part of the marker's name: 1000 invoices of 3 lines look for
  // "filled-named-columns-1000x3", and another size refills the directory.
  const std::string done =
      dir + "/filled-named-columns-" + std::to_string(invoices) + "x" + std::to_string(lines);
  if (std::filesystem::exists(done)) return;
  // Everything in `dir` goes, so it must hold nothing but this store.
  std::filesystem::remove_all(dir);
  check(app::installTables(dir, 1));
  std::unique_ptr<host::sqlite::SqliteTableStore> store;
  check(host::sqlite::SqliteTableStore::open(
      dir, host::sqlite::SqliteTableStore::OpenMode::kExisting, store));
  sqlite3* db = store->connection().db();
  checkRc(sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt *master = nullptr, *detail = nullptr;
  checkRc(sqlite3_prepare_v2(
              db, "INSERT INTO \"MASTER.DB\"(InvoiceNumber,Name,Amount,Date) VALUES(?,?,?,?)", -1,
              &master, nullptr),
          db);
  checkRc(
      sqlite3_prepare_v2(
          db,
          "INSERT INTO \"DETAIL.DB\"(itemNumber,SequenceNumber,InvoiceNumber,Quantity,Description,"
          "Amount) VALUES(?,?,?,?,?,?)",
          -1, &detail, nullptr),
      db);
  // Invoices and items share one run of keys: with 3 lines, the first invoice takes 1, its items 2
  // to 4, and the next invoice 5.
  double key = 1;
  for (std::int64_t i = 0; i < invoices; ++i) {
    const std::string number = data::formatKey(key++);
    sqlite3_bind_text(master, 1, number.c_str(), -1, SQLITE_TRANSIENT);
    const std::string name = "Customer " + std::to_string(i);
    sqlite3_bind_text(master, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    // Matches the detail rows below, each of amount 10.
    sqlite3_bind_double(master, 3, 10.0 * lines);
    // Dates repeat after 1000 invoices.
    const std::string date = host::Date::fromDayNumber(20000 + i % 1000)->toIso();
    sqlite3_bind_text(master, 4, date.c_str(), -1, SQLITE_TRANSIENT);
    checkRc(sqlite3_step(master), db);
    sqlite3_reset(master);
    for (int line = 1; line <= lines; ++line) {
      const std::string item = data::formatKey(key++);
      sqlite3_bind_text(detail, 1, item.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(detail, 2, line);
      sqlite3_bind_text(detail, 3, number.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(detail, 4, 1);
      sqlite3_bind_text(detail, 5, "Item", -1, SQLITE_STATIC);
      sqlite3_bind_double(detail, 6, 10);
      checkRc(sqlite3_step(detail), db);
      sqlite3_reset(detail);
    }
    if ((i + 1) % 100000 == 0)
      std::cerr << "  filled " << (i + 1) << " of " << invoices << " invoices\n";
  }
  sqlite3_finalize(master);
  sqlite3_finalize(detail);
  // `key` is now the first unused one: 2 invoices of 3 lines use 1 to 8 and leave the counter at
  // 9.
  const std::string counter =
      "UPDATE \"Sequence\" SET SequenceNumber = " + std::to_string(static_cast<std::int64_t>(key));
  checkRc(sqlite3_exec(db, counter.c_str(), nullptr, nullptr, nullptr), db);
  checkRc(sqlite3_exec(db, "COMMIT; PRAGMA synchronous=FULL; PRAGMA wal_checkpoint(TRUNCATE)",
                       nullptr, nullptr, nullptr),
          db);
  std::ofstream(done).put('\n');
}

}  // namespace bench
