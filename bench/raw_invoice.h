#pragma once
// The raw side of the invoice benchmarks: an invoice's master record and line items in a store
// file of their own (filled as the form's stores are, with the same CREATE statements) and
// copy tables in a second file, as a private directory has, all written with plain SQLite
// calls. Each write is its own transaction, with the store's durability (synchronous=FULL),
// unless it says otherwise: the store's contract makes every post, unlock and delete one
// durable transaction, so that is the same work.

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

  enum class Commits { kEachRow, kOnce };

  // Creates both copy tables (each table with its indexes in one transaction) and copies the
  // master record and every line item into them.
  void copyToCopies(Commits commits);
  void dropCopies();

  // One new line item: the counter's update, then the line's insert. Answers its id.
  std::int64_t postLine(int lineNumber);
  void deleteLine(std::int64_t id);

  // Deletes every line item one by one and the master record, in one transaction.
  void deleteInvoice();
  // Puts back the master record and the line items from the copy tables in one transaction.
  void reinsertFromCopies();
  // What a rollback writes, in one transaction: every line item deleted one by one, the
  // master record rewritten from its copy, every copied line item inserted.
  void restoreFromCopies();

  std::int64_t lineCount();
  const std::string& invoice() const { return invoice_; }

 private:
  std::vector<std::int64_t> lineIds();
  void restoreRows();
  void copyRows(RawDb& from, RawDb& to, const std::string& table, const std::string& where,
                Commits commits);

  std::string dir_;
  std::string invoice_;
  std::unique_ptr<RawDb> shared_, copies_;
  std::vector<std::string> masterDdl_, detailDdl_;
};

}  // namespace bench
