/*
 * Performs the writes of an invoice's touch, rollback, delete and line post with plain SQL on one
 * fixed invoice. The constructor fills the store, keeps the tables' CREATE statements and takes a
 * pristine copy. touch() then makes the copy tables that rollback() and deleteInvoice() read
 * through the attached name "copies", so either needs a touch first and ends by dropping them. The
 * shared connection therefore sees two sets of equally named tables, told apart by "main." and
 * "copies.".
 */
#include "bench/raw_invoice.h"

#include <filesystem>

#include "bench/invoice_store.h"
#include "data/invoice_tables.h"

namespace bench {

namespace {

const std::string kMaster = quoted(data::kMasterTable);
const std::string kDetail = quoted(data::kDetailTable);
const std::string kSequence = quoted(data::kSequenceTable);
const std::string kLocks = quoted(data::kEntityLockTable);
// postLine() binds its parameters in this order, and rollback() uses the list for both its INSERT
// and its SELECT, so a reordering must reach postLine()'s binds.
const std::string kDetailFields =
    "\"itemNumber\",\"SequenceNumber\",\"InvoiceNumber\",\"Quantity\",\"Description\","
    "\"Amount\"";

// Descending type puts a table's CREATE before those of its indexes, which could not run without
// it. Indexes SQLite makes by itself have a NULL sql and are left out, as the table's CREATE makes
// them again.
std::vector<std::string> definitionOf(RawDb& db, std::string_view table) {
  RawStatement ddl(db.db(),
                   "SELECT sql FROM sqlite_master WHERE tbl_name = ? AND sql IS NOT NULL "
                   "ORDER BY type DESC");
  ddl.bind(1, table);
  std::vector<std::string> out;
  while (ddl.step())
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(ddl.handle(), 0)));
  return out;
}

}  // namespace

RawInvoice::RawInvoice(const std::string& dir, std::int64_t invoices, int lines) : dir_(dir) {
  // Must come before the open: RawDb would create a missing file empty, and the queries below need
  // its tables.
  ensureInvoiceStore(dir, invoices, lines);
  shared_ = std::make_unique<RawDb>(storeFile(dir));
  const std::string copiesFile = dir + "/copies.sqlite", pristineFile = dir + "/pristine.sqlite";
  // The CREATE statements replayed into both files would fail on tables kept from an earlier run.
  std::filesystem::remove(copiesFile);
  std::filesystem::remove(pristineFile);
  copies_ = std::make_unique<RawDb>(copiesFile);
  copies_->exec("PRAGMA synchronous=NORMAL");
  pristine_ = std::make_unique<RawDb>(pristineFile);
  // The set-based restore reads the copies from the shared connection.
  RawStatement attach(shared_->db(), "ATTACH DATABASE ? AS copies");
  attach.bind(1, copiesFile).run();
  masterDdl_ = definitionOf(*shared_, data::kMasterTable);
  detailDdl_ = definitionOf(*shared_, data::kDetailTable);
  RawStatement first(shared_->db(), "SELECT \"InvoiceNumber\" FROM " + kMaster +
                                        " ORDER BY \"InvoiceNumber\" LIMIT 1");
  if (!first.step()) throw std::runtime_error("no invoice in " + dir);
  invoice_ = reinterpret_cast<const char*>(sqlite3_column_text(first.handle(), 0));
  // Taken before any step changes the invoice, since reinsertFromPristine() restores exactly this
  // state.
  copyToCopies(*pristine_, Commits::kOnce);
  lineNumbers_ = std::make_unique<RawStatement>(
      shared_->db(), "SELECT \"SequenceNumber\" FROM " + kDetail +
                         " WHERE \"InvoiceNumber\" = ? ORDER BY \"InvoiceNumber\", "
                         "\"SequenceNumber\"");
  counter_ = std::make_unique<RawStatement>(
      shared_->db(), "UPDATE " + kSequence +
                         " SET \"SequenceNumber\" = \"SequenceNumber\" + 1 RETURNING "
                         "\"SequenceNumber\"");
  insertLine_ = std::make_unique<RawStatement>(
      shared_->db(), "INSERT INTO " + kDetail + "(" + kDetailFields + ") VALUES(?,?,?,?,?,?)");
}

RawInvoice::~RawInvoice() = default;

// `where` must hold one parameter, which gets the invoice number; it may also carry an ORDER BY.
// With kEachRow no transaction is opened here, so each insert commits alone unless the caller
// already has one open.
void RawInvoice::copyRows(RawDb& from, RawDb& to, const std::string& table,
                          const std::string& where, Commits commits) {
  // Fields only: a copied record gets an id of its own, as the store gives it.
  RawStatement read(from.db(), "SELECT * FROM " + table + " WHERE " + where);
  read.bind(1, invoice_);
  std::string columns, params;
  // Column 0 is the id and is skipped. For columns id, a, b the lists become "a,b" and "?,?", so
  // column c matches parameter c, as parameters count from 1.
  for (int c = 1; c < read.columnCount(); ++c) {
    columns += std::string(c > 1 ? "," : "") + sqlite3_column_name(read.handle(), c);
    params += c > 1 ? ",?" : "?";
  }
  RawStatement insert(to.db(), "INSERT INTO " + table + "(" + columns + ") VALUES(" + params + ")");
  if (commits == Commits::kOnce) to.exec("BEGIN");
  while (read.step()) {
    for (int c = 1; c < read.columnCount(); ++c) insert.bindColumn(c, read, c);
    insert.run();
  }
  if (commits == Commits::kOnce) to.exec("COMMIT");
}

// Replays the CREATE statements, so the tables must not exist in `to` yet. With kEachRow no
// transaction is open, and every CREATE and row commits by itself.
void RawInvoice::copyToCopies(RawDb& to, Commits commits) {
  if (commits == Commits::kOnce) to.exec("BEGIN");
  for (const std::string& statement : masterDdl_) to.exec(statement);
  for (const std::string& statement : detailDdl_) to.exec(statement);
  // Inside the one transaction already: the rows join it.
  const Commits rows = Commits::kEachRow;
  copyRows(*shared_, to, kMaster, "\"InvoiceNumber\" = ?", rows);
  copyRows(*shared_, to, kDetail,
           "\"InvoiceNumber\" = ? ORDER BY \"InvoiceNumber\", \"SequenceNumber\"", rows);
  if (commits == Commits::kOnce) to.exec("COMMIT");
}

void RawInvoice::dropCopies() {
  copies_->exec("DROP TABLE IF EXISTS " + kMaster + "; DROP TABLE IF EXISTS " + kDetail);
}

void RawInvoice::touch(Commits commits) {
  // A lock record need not survive a power loss, only be seen at once: its commit is not
  // synced.
  shared_->exec("PRAGMA synchronous=NORMAL");
  RawStatement lock(shared_->db(),
                    "INSERT INTO " + kLocks + "(\"EntityID\",\"UserID\") VALUES(?,'bench')");
  lock.bind(1, invoice_).run();
  // Later commits on this connection must be flushed again. SQLite refuses to change this setting
  // inside a transaction, so touch() must be called outside one.
  shared_->exec("PRAGMA synchronous=FULL");
  copyToCopies(*copies_, commits);
}

void RawInvoice::untouch() {
  dropCopies();
  deleteLockRecord();
}

std::vector<std::int64_t> RawInvoice::lineIds() {
  RawStatement ids(
      shared_->db(),
      "SELECT id FROM " + kDetail +
          " WHERE \"InvoiceNumber\" = ? ORDER BY \"InvoiceNumber\", \"SequenceNumber\"");
  ids.bind(1, invoice_);
  std::vector<std::int64_t> out;
  while (ids.step()) out.push_back(ids.columnInt(0));
  return out;
}

void RawInvoice::deleteLines(Commits commits) {
  if (commits == Commits::kOnce) {
    RawStatement lines(shared_->db(), "DELETE FROM " + kDetail + " WHERE \"InvoiceNumber\" = ?");
    lines.bind(1, invoice_).run();
    return;
  }
  RawStatement remove(shared_->db(), "DELETE FROM " + kDetail + " WHERE id = ?");
  // lineIds() has finished its read before the first delete, so no cursor walks rows that are
  // being removed.
  for (std::int64_t id : lineIds()) remove.bind(1, id).run();
}

// Matches on the invoice alone, so a lock record of another user would go too.
void RawInvoice::deleteLockRecord() {
  RawStatement unlock(shared_->db(), "DELETE FROM " + kLocks + " WHERE \"EntityID\" = ?");
  unlock.bind(1, invoice_).run();
}

// Must run inside the step's transaction and before its deletes: a rollback's entry compares the
// rows still in main with the copies.
void RawInvoice::recordHistory(Step step) {
  const std::string history = quoted(data::kHistoryTable);
  RawStatement last(shared_->db(), "SELECT coalesce(max(\"Entry\"), 0) FROM " + history +
                                       " WHERE \"InvoiceNumber\" = ?");
  // An invoice without history gives 0 and so entry 1; a highest entry of 4 gives 5.
  last.bind(1, invoice_);
  if (!last.step()) throw std::runtime_error("cannot read the history");
  const std::int64_t entry = last.columnInt(0) + 1;
  const std::string name = step == Step::kDelete ? "'Delete'" : "'Rollback'";
  // Numbered parameters let ?1 and ?2 recur within a statement while `run` still binds just two
  // values.
  const std::string heading = "?1, ?2, " + name + ", 'bench', '2026-12-25T14:02:05Z'";
  const std::string columns =
      "INSERT INTO " + history +
      "(\"InvoiceNumber\", \"Entry\", \"Step\", \"UserID\", \"StepTime\", \"Position\", ";
  // Each statement numbers its rows after those already written.
  const std::string next = "(SELECT max(\"Position\") FROM " + history +
                           " WHERE \"InvoiceNumber\" = ?1 AND \"Entry\" = ?2) + row_number() "
                           "OVER ()";
  auto run = [&](const std::string& sql) {
    RawStatement statement(shared_->db(), sql);
    statement.bind(1, invoice_).bind(2, entry).run();
  };
  // The heading row at position 0 has to come first: without it max("Position") would be NULL, and
  // so would every number built on it. A delete of an invoice with two lines then writes the
  // invoice at 1 and the lines at 2 and 3.
  run(columns + "\"Record\") VALUES(" + heading + ", 0, NULL)");
  const std::string line = ", 'Line', x.\"SequenceNumber\", x.\"itemNumber\", ";
  const std::string lineColumns =
      "\"Record\", \"LineNumber\", \"ItemNumber\", \"Change\", \"OldSequenceNumber\", "
      "\"OldQuantity\", \"OldDescription\", \"OldAmount\", \"NewSequenceNumber\", "
      "\"NewQuantity\", \"NewDescription\", \"NewAmount\")";
  // These values of x fill the Old columns for a removed line and the New columns for an added
  // one; noLine fills the other four.
  const std::string oldLine =
      "x.\"SequenceNumber\", x.\"Quantity\", x.\"Description\", x.\"Amount\"";
  const std::string noLine = "NULL, NULL, NULL, NULL";
  if (step == Step::kDelete) {
    // Reads the copies without a WHERE, since they hold this invoice alone.
    run(columns + "\"Record\", \"Change\", \"OldName\", \"OldAmount\", \"OldDate\") SELECT " +
        heading + ", " + next +
        ", 'Invoice', 'Removed', \"Name\", \"Amount\", \"Date\" FROM copies." + kMaster);
    run(columns + lineColumns + " SELECT " + heading + ", " + next + line + "'Removed', " +
        oldLine + ", " + noLine + " FROM copies." + kDetail + " x");
    return;
  }
  // The rollback: the fields that differ between the invoice (old) and its copies (new).
  auto differs = [](const char* f) {
    // Yields an old and a new value: 3 in the invoice and 5 in the copy give 3, 5, while equal
    // values give NULL, NULL. IS NOT also compares NULLs, so NULL against 5 counts as a difference
    // and NULL against NULL does not.
    return std::string("CASE WHEN x.\"") + f + "\" IS NOT c.\"" + f + "\" THEN x.\"" + f +
           "\" END, CASE WHEN x.\"" + f + "\" IS NOT c.\"" + f + "\" THEN c.\"" + f + "\" END";
  };
  run(columns +
      "\"Record\", \"Change\", \"OldName\", \"NewName\", \"OldAmount\", \"NewAmount\", "
      "\"OldDate\", \"NewDate\") SELECT " +
      heading + ", " + next + ", 'Invoice', 'Changed', " + differs("Name") + ", " +
      differs("Amount") + ", " + differs("Date") + " FROM main." + kMaster + " x JOIN copies." +
      kMaster +
      " c USING (\"InvoiceNumber\") WHERE x.\"Name\" IS NOT c.\"Name\" OR x.\"Amount\" IS NOT "
      "c.\"Amount\" OR x.\"Date\" IS NOT c.\"Date\"");
  // Old and new alternate here, unlike in lineColumns, because differs() emits them in pairs.
  const std::string changedLineColumns =
      "\"Record\", \"LineNumber\", \"ItemNumber\", \"Change\", \"OldSequenceNumber\", "
      "\"NewSequenceNumber\", \"OldQuantity\", \"NewQuantity\", \"OldDescription\", "
      "\"NewDescription\", \"OldAmount\", \"NewAmount\")";
  run(columns + changedLineColumns + " SELECT " + heading + ", " + next + line + "'Changed', " +
      differs("SequenceNumber") + ", " + differs("Quantity") + ", " + differs("Description") +
      ", " + differs("Amount") + " FROM main." + kDetail + " x JOIN copies." + kDetail +
      " c USING (\"itemNumber\") WHERE x.\"InvoiceNumber\" = ?1 AND (x.\"SequenceNumber\" IS "
      "NOT c.\"SequenceNumber\" OR x.\"Quantity\" IS NOT c.\"Quantity\" OR x.\"Description\" "
      "IS NOT c.\"Description\" OR x.\"Amount\" IS NOT c.\"Amount\")");
  // Seen from the rollback, a line found only in the copies comes back and one found only in the
  // invoice goes. With lines A, B in the invoice and A, C in the copies, C is added, B is removed
  // and A was compared above.
  run(columns + lineColumns + " SELECT " + heading + ", " + next + line + "'Added', " + noLine +
      ", " + oldLine + " FROM copies." + kDetail +
      " x WHERE x.\"itemNumber\" NOT IN (SELECT "
      "\"itemNumber\" FROM main." +
      kDetail + " WHERE \"InvoiceNumber\" = ?1)");
  run(columns + lineColumns + " SELECT " + heading + ", " + next + line + "'Removed', " + oldLine +
      ", " + noLine + " FROM main." + kDetail +
      " x WHERE x.\"InvoiceNumber\" = ?1 AND x.\"itemNumber\" NOT IN (SELECT \"itemNumber\" "
      "FROM copies." +
      kDetail + ")");
}

void RawInvoice::rollback(Commits commits) {
  // IMMEDIATE takes the write lock before the history is read, so no other writer can take the
  // same entry number.
  shared_->exec("BEGIN IMMEDIATE");
  recordHistory(Step::kRollback);
  deleteLines(commits);
  // Updated in place, so the master record keeps its id, whereas the line items are inserted anew
  // and get new ones.
  RawStatement master(shared_->db(),
                      "UPDATE main." + kMaster +
                          " SET (\"Name\", \"Amount\", \"Date\") = (SELECT \"Name\", \"Amount\", "
                          "\"Date\" FROM copies." +
                          kMaster + " WHERE \"InvoiceNumber\" = ?1) WHERE \"InvoiceNumber\" = ?1");
  master.bind(1, invoice_).run();
  if (commits == Commits::kOnce) {
    RawStatement lines(shared_->db(), "INSERT INTO main." + kDetail + "(" + kDetailFields +
                                          ") SELECT " + kDetailFields + " FROM copies." + kDetail);
    lines.run();
  } else {
    // kEachRow keeps copyRows() from issuing BEGIN, which SQLite rejects inside the open
    // transaction.
    copyRows(*copies_, *shared_, kDetail, "\"InvoiceNumber\" = ?", Commits::kEachRow);
  }
  deleteLockRecord();
  shared_->exec("COMMIT");
  // Only after the commit, as the statements above read the copies.
  dropCopies();
}

void RawInvoice::deleteInvoice(Commits commits) {
  shared_->exec("BEGIN IMMEDIATE");
  recordHistory(Step::kDelete);
  deleteLines(commits);
  // An unqualified name resolves to main before an attached database, so this deletes the shared
  // record and not its copy.
  RawStatement master(shared_->db(), "DELETE FROM " + kMaster + " WHERE \"InvoiceNumber\" = ?");
  master.bind(1, invoice_).run();
  deleteLockRecord();
  shared_->exec("COMMIT");
  dropCopies();
}

// Meant for after deleteInvoice(): the rows are inserted, not replaced, and get new ids.
void RawInvoice::reinsertFromPristine() {
  copyRows(*pristine_, *shared_, kMaster, "\"InvoiceNumber\" = ?", Commits::kOnce);
  copyRows(*pristine_, *shared_, kDetail, "\"InvoiceNumber\" = ?", Commits::kOnce);
}

std::int64_t RawInvoice::postLine() {
  std::int64_t last = 0;
  lineNumbers_->bind(1, invoice_);
  while (lineNumbers_->step()) last = std::max(last, lineNumbers_->columnInt(0));
  // SQLite refuses to bind to a statement that was stepped and not reset, so the next call depends
  // on this.
  lineNumbers_->reset();
  shared_->exec("BEGIN IMMEDIATE");
  if (!counter_->step()) throw std::runtime_error("no counter");
  // The counter holds the next key: the drawn one is the value before the update.
  const std::int64_t key = counter_->columnInt(0) - 1;
  // The UPDATE is still stopped on its RETURNING row, and SQLite will not commit while a writing
  // statement is in progress.
  counter_->reset();
  insertLine_->bind(1, data::formatKey(static_cast<double>(key)))
      .bind(2, last + 1)
      .bind(3, invoice_)
      .bind(4, 3.0)
      .bindNull(5)
      .bind(6, 10.0)
      .run();
  shared_->exec("COMMIT");
  // Belongs to the connection's latest insert, so no other insert may come in between.
  return sqlite3_last_insert_rowid(shared_->db());
}

void RawInvoice::deleteLine(std::int64_t id) {
  RawStatement remove(shared_->db(), "DELETE FROM " + kDetail + " WHERE id = ?");
  remove.bind(1, id).run();
}

std::int64_t RawInvoice::lineCount() {
  RawStatement count(shared_->db(),
                     "SELECT count(*) FROM " + kDetail + " WHERE \"InvoiceNumber\" = ?");
  count.bind(1, invoice_);
  // count(*) yields a row even when nothing matches, and step() throws on an error, so the result
  // needs no check.
  count.step();
  return count.columnInt(0);
}

bool RawInvoice::locked() {
  RawStatement count(shared_->db(), "SELECT count(*) FROM " + kLocks + " WHERE \"EntityID\" = ?");
  count.bind(1, invoice_);
  count.step();
  return count.columnInt(0) > 0;
}

}  // namespace bench
