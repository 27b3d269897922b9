#pragma once
// The server side of the benchmarks: a database of their own on the server that
// INVOICEFORM_BENCH_PG names (a keyword=value connection string of a server where a database
// may be created and dropped; `make bench` starts a throwaway one), and a connection that
// sends plain client-library calls and nothing else.

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "host/session.h"

namespace bench {

// A connection to the server; throws std::runtime_error with the server's message on any
// failure.
class RawConnection {
 public:
  explicit RawConnection(const std::string& conninfo);
  ~RawConnection() { PQfinish(conn_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  PGconn* raw() const { return conn_; }
  void prepare(const char* name, const char* sql);
  // Runs a prepared statement; column `column` of its first row, or "" when it has none.
  std::string run(const char* name, const std::vector<const char*>& params = {}, int column = 0);
  // Runs statements without parameters; the first column of the last one's first row, or "".
  std::string plain(const std::string& sql);

 private:
  PGconn* conn_;
};

// A fresh database with the shared tables installed (the counter at 1), dropped when it goes.
class BenchDatabase {
 public:
  // `suffix` tells apart the databases of one run.
  explicit BenchDatabase(const std::string& suffix);
  ~BenchDatabase();
  BenchDatabase(const BenchDatabase&) = delete;
  BenchDatabase& operator=(const BenchDatabase&) = delete;

  const std::string& conninfo() const { return conninfo_; }

  // The connection string of INVOICEFORM_BENCH_PG; throws when it is not set.
  static std::string server();

 private:
  void drop() const;

  std::string base_, name_, conninfo_;
};

// The connection of `session`'s shared store, which must be on the server: for counting what
// the store sends.
PGconn* storeConnection(host::Session& session);

}  // namespace bench
