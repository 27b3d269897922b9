#pragma once
// What one connection to the database server sent it during a stretch of work, read from the
// client library's trace of the protocol messages, so that it is exact whichever call sent
// them: the statements the server completed, the transactions it committed, and the round
// trips (each message that the client then waited on the server's answer to).

#include <libpq-fe.h>

#include <functional>
#include <string>

namespace bench {

struct ServerTraffic {
  int statements = 0;  // completed; a statement that failed is counted in `failures` instead
  // Transactions committed: an explicit COMMIT that committed, and each statement (or string of
  // statements) run outside a transaction, which the server commits by itself as it ends,
  // whether it wrote or only read.
  int commits = 0;
  int roundTrips = 0;
  int failures = 0;

  // "5 statements, 2 commits, 5 round trips" (and the failures, if any).
  std::string describe() const;
};

// Runs `work` with `conn` traced and answers what the trace shows. Throws std::runtime_error
// when no trace can be written.
ServerTraffic countTraffic(PGconn* conn, const std::function<void()>& work);

}  // namespace bench
