#pragma once
// RAII wrappers over the server client library: one connection, its results, and statements
// prepared once per connection by SQL text. Every statement takes its values as bound
// parameters. Errors come back as host Status values, never printed; a connection string is
// never part of a message, since it may carry a password.
//
// A connection that is lost (the server restarted, the connection was ended) stays lost:
// every later call fails with kConnectionLost, so nothing is written once the session-level
// locks that guarded the writes have died with the connection.

#include <libpq-fe.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/status.h"
#include "host/table_store.h"

namespace host::postgres {

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Text-format parameters: nullopt is SQL NULL.
using Params = std::vector<std::optional<std::string>>;

class Connection {
 public:
  // Connects with `conninfo` (a connection string or URI; "" for the environment's defaults),
  // as `role` when not empty. Fails with kStoreFault and the server's message, which never
  // holds the password. Unless the connection string, the environment or the server's settings
  // say otherwise, connecting gives up after 10 s, a statement waits at most 5 s for another
  // session's lock and runs at most a minute: such a statement fails with kStoreFault and a
  // message saying the store is busy.
  [[nodiscard]] static Status open(const std::string& conninfo, const std::string& role,
                                   std::unique_ptr<Connection>& out);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  PGconn* raw() const { return conn_; }

  // Runs one or more statements without parameters (definitions built from fixed names).
  [[nodiscard]] Status execScript(const std::string& sql, std::string_view context);
  // Runs one statement with bound parameters, prepared on first use and kept by its text.
  // `out` holds the rows of a statement that returns them.
  [[nodiscard]] Status exec(const std::string& sql, const Params& params, std::string_view context,
                            Result* out = nullptr);
  struct Statement {
    std::string sql;
    Params params;
  };
  // Runs `statements` in order in one exchange with the server (they go out together and the
  // answers come back together), each as exec runs it; `out[i]` holds the rows of the i-th.
  // Outside a transaction they are one transaction of their own. The first that fails ends
  // the run: those after it are not run, and its failure is returned, in `contexts[i]` (the
  // i-th statement's, when given) or `context`.
  [[nodiscard]] Status execTogether(const std::vector<Statement>& statements,
                                    std::string_view context, std::vector<Result>& out,
                                    const std::vector<std::string>* contexts = nullptr);
  // Puts `statement` off until the next exchange with the server, to go out ahead of what that
  // sends: for a statement that needs no answer, may wait, and fails only with the connection
  // (the release of a lock nobody can want); its answer is dropped. Not for use inside a
  // transaction, where the next exchange might find the transaction failed.
  void sendWithNext(Statement statement);
  // Begins a transaction with `sql` (a BEGIN) sent ahead of the next statement, in its exchange
  // rather than one of its own: from now on the connection counts as in a transaction. A
  // BEGIN that fails then (it fails only with the connection) leaves the connection lost, so
  // that nothing meant for the transaction runs on its own.
  void beginWithNext(std::string sql);
  // The same, with `alongside` sent just after the BEGIN in its exchange, for a statement the
  // transaction will likely want the answer of (its record ids drawn ahead): that answer is
  // kept for takeAlongside. Its failure fails the transaction's first statements with it.
  void beginWithNext(std::string sql, Statement alongside);
  // The answer of the statement sent alongside the BEGIN, once that has gone; null before,
  // after it was taken, and when it went nowhere (the BEGIN went in a script, or was dropped).
  Result takeAlongside() { return std::move(alongsideAnswer_); }
  // Whether a statement to go alongside the BEGIN waits for it still.
  bool alongsideUnsent() const { return alongside_.has_value(); }
  // Forgets a BEGIN that beginWithNext put off and nothing has sent yet: true when there was
  // one (the transaction then ran no statement, and there is nothing to commit or undo).
  bool dropUnsentBegin();
  // While set, an exchange outside a transaction commits without waiting for the server to
  // flush its log: the write is seen by every other connection at once, and lost to a crash
  // of the server only with every commit after it (the log is flushed in order, so a later
  // flushed commit carries it to the disk). Ignored inside a transaction, which flushes.
  void setCommitsUnflushed(bool unflushed) { commitsUnflushed_ = unflushed; }
  // Forgets the prepared statements (after this connection changed a table's definition).
  [[nodiscard]] Status forgetPrepared();
  // Adds to `count` the notifications from other connections that have reached this one (on
  // channels it listens to) since the last call: what the socket holds now and what replies to
  // earlier statements brought along; its own are left out. Sends nothing to the server and never
  // waits. Fails only with the connection (kConnectionLost).
  [[nodiscard]] Status takeNotifications(std::uint64_t& count);

  bool lost() const { return lost_; }
  // kConnectionLost when a call has found the connection lost already; asks nobody.
  [[nodiscard]] Status checkKnownLost() const { return lost_ ? lostStatus() : Status::ok(); }
  // The statements the server refused for want of a right or on a read-only connection: each
  // failed with kNotAllowed, saying that the store is read-only for this user.
  const TableStore::ReadOnlyRefusals& refusals() const { return refusals_; }
  // Whether a transaction is open on the connection (begun and not yet ended, or put off by
  // beginWithNext).
  bool inTransaction() const;
  // Whether a statement failed in the open transaction, so that it can only be rolled back.
  bool transactionFailed() const;
  // kConnectionLost when the connection is lost, found by one round trip to the server when no
  // call has found it so yet; otherwise ok.
  [[nodiscard]] Status checkConnection();

 private:
  explicit Connection(PGconn* conn) : conn_(conn) {}
  // The Status for a failed result (null: the call itself failed), with `context`.
  Status failure(const PGresult* result, std::string_view context);
  Status lostStatus() const;
  // The name of `sql`'s prepared statement, prepared now when it is new.
  Status prepared(const std::string& sql, std::size_t params, std::string_view context,
                  const std::string*& name);
  void markLost(const std::string& why);
  // Sends what sendWithNext put off, in an exchange of its own (before a script, which goes out
  // by itself).
  void sendPutOff();

  PGconn* conn_;
  std::map<std::string, std::string, std::less<>> prepared_;  // SQL text to statement name
  std::size_t statementsNamed_ = 0;  // names are never reused, also after forgetPrepared
  std::vector<Statement> putOff_;
  std::optional<std::string> unsentBegin_;
  std::optional<Statement> alongside_;
  Result alongsideAnswer_;
  bool commitsUnflushed_ = false;
  bool lost_ = false;
  std::string lostWhy_;
  TableStore::ReadOnlyRefusals refusals_;
  // The server's limits on a wait for a lock and on a statement ("5s"), for messages.
  std::string lockTimeout_;
  std::string statementTimeout_;
};

// Rolls back unless committed.
// One write's transaction. Inside a transaction the connection already has open it joins
// that one: it begins and commits nothing, and a failed statement fails the whole.
class Transaction {
 public:
  explicit Transaction(Connection& conn) : conn_(conn) {}
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  [[nodiscard]] Status begin();
  [[nodiscard]] Status commit();

 private:
  Connection& conn_;
  bool open_ = false;
  bool joined_ = false;
};

// "NAME" with inner quotes doubled; kBadTableName when the server would cut the name short.
[[nodiscard]] Status quoteIdentifier(std::string_view name, std::string& out);

}  // namespace host::postgres
