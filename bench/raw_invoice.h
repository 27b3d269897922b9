#pragma once
// The raw side of the invoice benchmarks: an invoice's master record and line items in a store
// file of their own (filled as the form's stores are, with the same CREATE statements) and
// copy tables in a second file, as a private directory has, all written with plain SQLite
// calls. Each step does the least work its guarantee needs: one transaction, set-based where
// SQL allows, statements prepared once outside the timed step. The shared file commits
// durably (synchronous=FULL); the copy tables' file does not (synchronous=NORMAL), since the
// copies matter only while the program that made them runs, as the private store's do.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/raw_db.h"

namespace bench {

class RawInvoice {
 public:
  // Fills `dir` (made if need be) with the shared tables and `invoices` invoices of `lines`
  // line items each, opens them and an empty file for the copy tables beside them. Works on
  // the first invoice.
  RawInvoice(const std::string& dir, std::int64_t invoices, int lines);
  ~RawInvoice();
  RawInvoice(const RawInvoice&) = delete;
  RawInvoice& operator=(const RawInvoice&) = delete;

  // How the rows of a step are written: the least work (kOnce: one transaction, set-based),
  // or one transaction per row as a store without transactions must (kEachRow, the second,
  // labelled line of a benchmark).
  enum class Commits { kEachRow, kOnce };

  // The first touch: the lock record's insert into the shared lock table (a commit of its
  // own, visible to every other connection at once, not synced: a stale one blocks nobody),
  // then both copy tables created and the master record and every line item copied into them.
  void touch(Commits commits);
  // Drops the copy tables and deletes the lock record (putting a touch back, untimed).
  void untouch();

  // A rollback's writes in one durable transaction: its history entry (what differs between
  // the invoice and its copies), every line item of the invoice deleted, the master record
  // rewritten from its copy, the copied line items inserted, the lock record deleted; then the
  // copy tables dropped. kEachRow deletes and inserts row by row instead.
  void rollback(Commits commits);
  // A delete's writes in one durable transaction: its history entry (the copied records,
  // removed), the invoice's line items, its master record and its lock record; then the copy
  // tables dropped. kEachRow deletes row by row instead.
  void deleteInvoice(Commits commits);
  // Puts back the deleted invoice as it was first found (untimed).
  void reinsertFromPristine();

  // A line item's post: the invoice's line numbers read through the index (the next number
  // comes from them), then the counter's update and the line's insert in one durable
  // transaction. Answers the line's id.
  std::int64_t postLine();
  void deleteLine(std::int64_t id);

  std::int64_t lineCount();
  bool locked();
  const std::string& invoice() const { return invoice_; }

 private:
  void copyToCopies(RawDb& to, Commits commits);
  void dropCopies();
  void copyRows(RawDb& from, RawDb& to, const std::string& table, const std::string& where,
                Commits commits);
  std::vector<std::int64_t> lineIds();
  // The invoice's line items: one DELETE (kOnce) or one per row.
  void deleteLines(Commits commits);
  void deleteLockRecord();
  // The history entry the form writes for the step, as set-based statements.
  enum class Step { kRollback, kDelete };
  void recordHistory(Step step);

  std::string dir_;
  std::string invoice_;
  // The copy tables' file, and one more copy of the invoice for putting back a delete.
  std::unique_ptr<RawDb> shared_, copies_, pristine_;
  std::vector<std::string> masterDdl_, detailDdl_;
  std::unique_ptr<RawStatement> lineNumbers_, counter_, insertLine_;
};

}  // namespace bench
