#include "bench/raw_invoice.h"

#include <filesystem>

#include "bench/invoice_store.h"
#include "data/invoice_tables.h"

namespace bench {

namespace {

const std::string kMaster = quoted(data::kMasterTable);
const std::string kDetail = quoted(data::kDetailTable);
const std::string kSequence = quoted(data::kSequenceTable);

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

void createTable(RawDb& db, const std::vector<std::string>& ddl) {
  db.exec("BEGIN");
  for (const std::string& statement : ddl) db.exec(statement);
  db.exec("COMMIT");
}

}  // namespace

RawInvoice::RawInvoice(const std::string& dir, std::int64_t invoices, int lines) : dir_(dir) {
  ensureInvoiceStore(dir, invoices, lines);
  shared_ = std::make_unique<RawDb>(storeFile(dir));
  std::filesystem::remove(dir + "/copies.sqlite");
  copies_ = std::make_unique<RawDb>(dir + "/copies.sqlite");
  masterDdl_ = definitionOf(*shared_, data::kMasterTable);
  detailDdl_ = definitionOf(*shared_, data::kDetailTable);
  RawStatement first(shared_->db(), "SELECT \"InvoiceNumber\" FROM " + kMaster +
                                        " ORDER BY \"InvoiceNumber\" LIMIT 1");
  if (!first.step()) throw std::runtime_error("no invoice in " + dir);
  invoice_ = reinterpret_cast<const char*>(sqlite3_column_text(first.handle(), 0));
}

RawInvoice::~RawInvoice() = default;

void RawInvoice::copyRows(RawDb& from, RawDb& to, const std::string& table,
                          const std::string& where, Commits commits) {
  // Fields only: a copied record gets an id of its own, as the store gives it.
  RawStatement read(from.db(), "SELECT * FROM " + table + " WHERE " + where);
  read.bind(1, invoice_);
  std::string columns, params;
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

void RawInvoice::copyToCopies(Commits commits) {
  createTable(*copies_, masterDdl_);
  createTable(*copies_, detailDdl_);
  copyRows(*shared_, *copies_, kMaster, "\"InvoiceNumber\" = ?", commits);
  copyRows(*shared_, *copies_, kDetail,
           "\"InvoiceNumber\" = ? ORDER BY \"InvoiceNumber\", \"SequenceNumber\"", commits);
}

void RawInvoice::dropCopies() {
  copies_->exec("DROP TABLE IF EXISTS " + kMaster + "; DROP TABLE IF EXISTS " + kDetail);
}

std::int64_t RawInvoice::postLine(int lineNumber) {
  RawStatement counter(shared_->db(),
                       "UPDATE " + kSequence + " SET \"SequenceNumber\" = \"SequenceNumber\" + 1");
  counter.run();
  RawStatement insert(shared_->db(),
                      "INSERT INTO " + kDetail +
                          "(\"itemNumber\",\"SequenceNumber\",\"InvoiceNumber\",\"Quantity\","
                          "\"Description\",\"Amount\") VALUES(?,?,?,?,?,?)");
  insert.bind(1, data::formatKey(1e11 + lineNumber))
      .bind(2, static_cast<std::int64_t>(lineNumber))
      .bind(3, invoice_)
      .bind(4, 3.0)
      .bindNull(5)
      .bind(6, 10.0)
      .run();
  return sqlite3_last_insert_rowid(shared_->db());
}

void RawInvoice::deleteLine(std::int64_t id) {
  RawStatement remove(shared_->db(), "DELETE FROM " + kDetail + " WHERE id = ?");
  remove.bind(1, id).run();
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

void RawInvoice::deleteInvoice() {
  // One transaction, as the form's delete is.
  shared_->exec("BEGIN IMMEDIATE");
  {
    RawStatement remove(shared_->db(), "DELETE FROM " + kDetail + " WHERE id = ?");
    for (std::int64_t id : lineIds()) remove.bind(1, id).run();
    RawStatement master(shared_->db(),
                        "DELETE FROM " + kMaster + " WHERE \"InvoiceNumber\" = ?");
    master.bind(1, invoice_).run();
  }
  shared_->exec("COMMIT");
}

void RawInvoice::reinsertFromCopies() {
  copyRows(*copies_, *shared_, kMaster, "\"InvoiceNumber\" = ?", Commits::kOnce);
  copyRows(*copies_, *shared_, kDetail, "\"InvoiceNumber\" = ?", Commits::kOnce);
}

void RawInvoice::restoreFromCopies() {
  // One transaction, as the form's rollback is: the rows below join it.
  shared_->exec("BEGIN IMMEDIATE");
  restoreRows();
  shared_->exec("COMMIT");
}

void RawInvoice::restoreRows() {
  RawStatement remove(shared_->db(), "DELETE FROM " + kDetail + " WHERE id = ?");
  for (std::int64_t id : lineIds()) remove.bind(1, id).run();
  RawStatement read(copies_->db(), "SELECT \"Name\", \"Amount\", \"Date\" FROM " + kMaster +
                                       " WHERE \"InvoiceNumber\" = ?");
  read.bind(1, invoice_);
  if (!read.step()) throw std::runtime_error("no master copy");
  RawStatement master(
      shared_->db(),
      "UPDATE " + kMaster +
          " SET \"Name\" = ?, \"Amount\" = ?, \"Date\" = ? WHERE \"InvoiceNumber\" = ?");
  master.bindColumn(1, read, 0).bindColumn(2, read, 1).bindColumn(3, read, 2).bind(4, invoice_);
  master.run();
  copyRows(*copies_, *shared_, kDetail, "\"InvoiceNumber\" = ?", Commits::kEachRow);
}

std::int64_t RawInvoice::lineCount() {
  RawStatement count(shared_->db(),
                     "SELECT count(*) FROM " + kDetail + " WHERE \"InvoiceNumber\" = ?");
  count.bind(1, invoice_);
  count.step();
  return count.columnInt(0);
}

}  // namespace bench
