#pragma once
// The raw side of the server store's first touch and rollback: one invoice in the server's
// tables, worked on with plain client-library calls, and its copies in an SQLite file of their
// own, as a private directory holds them, written with plain SQLite calls. Each step sends the
// fewest statements its work needs, prepared once outside the timed step; the copies' file
// does not flush its commits (they matter only while the program that made them runs).

#include <memory>
#include <string>

#include "bench/raw_db.h"
#include "bench/server_db.h"

namespace bench {

class ServerRawInvoice {
 public:
  // Works on invoice `invoice` (12 digits) of the tables in `conninfo`'s database; the copies'
  // file goes in `dir`.
  ServerRawInvoice(const std::string& conninfo, const std::string& invoice, const std::string& dir);

  // The lock record's insert (a commit of its own, not waiting for the log's flush), then the
  // master record and the line items read (one statement each) and both copy tables made and filled
  // in one transaction.
  void touch();
  // Deletes the lock record and drops the copies (putting a touch back, untimed).
  void untouch();
  // One server transaction: the line items deleted (one statement), the copies inserted (one
  // statement), the master record rewritten from its copy, the lock record deleted; then the
  // copy tables dropped.
  void rollback();

  std::string count(const std::string& table);
  PGconn* connection() const { return raw_.raw(); }

 private:
  RawConnection raw_;
  std::string invoice_;
  RawDb copies_;
};

// Adds invoice `number` with `lines` line items to `conninfo`'s tables in one transaction, their
// item numbers from firstItem + 1 on, and sets the counter above them.
void fillServerInvoice(const std::string& conninfo, int number, int lines, int firstItem);

}  // namespace bench
