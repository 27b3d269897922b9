#include "host/postgres/pg_connection.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace host::postgres {

namespace {

// The limits a connection has unless its connection string, environment or the server's own
// settings for the role or database say otherwise.
constexpr const char* kConnectTimeoutSeconds = "10";
constexpr const char* kLockTimeout = "5s";
constexpr const char* kStatementTimeout = "1min";

// The server's message without its trailing line feed, first line only: the rest is hints.
std::string firstLine(const char* message) {
  std::string s = message ? message : "";
  if (const auto nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  return s;
}

// Whether `conninfo` reads as a connection string (a URI, or keyword=value text; anything
// else is a database name), with the password it gives, if any.
bool readPassword(const std::string& conninfo, std::optional<std::string>& password) {
  const bool uri = conninfo.rfind("postgresql://", 0) == 0 || conninfo.rfind("postgres://", 0) == 0;
  if (!uri && conninfo.find('=') == std::string::npos) return true;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (error) PQfreemem(error);
  if (!options) return false;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) password = o->val;
  PQconninfoFree(options);
  return true;
}

// `message` with every occurrence of `password` masked.
std::string withoutSecret(std::string message, const std::optional<std::string>& password) {
  if (!password || password->empty()) return message;
  for (auto at = message.find(*password); at != std::string::npos;
       at = message.find(*password, at + 3))
    message.replace(at, password->size(), "***");
  return message;
}

int codeOf(const char* sqlstate) {
  if (!sqlstate) return kStoreFault;
  const std::string_view s(sqlstate);
  if (s == "23505") return kDuplicateKey;
  if (s == "42P01") return kNoSuchTable;
  if (s == "42P07") return kTableExists;
  if (s == "42501" || s == "25006") return kNotAllowed;  // no privilege; read-only server
  if (s.substr(0, 2) == "08" || s == "57P01" || s == "57P02" || s == "57P03")
    return kConnectionLost;
  return kStoreFault;
}

}  // namespace

Status Connection::open(const std::string& conninfo, const std::string& role,
                        std::unique_ptr<Connection>& out) {
  // The connection string goes in as dbname with expansion, so that it may be a URI or
  // keyword=value text; the keywords after it override what it says.
  // Before dbname, so that what the connection string says wins: a server that accepts the
  // connection and never answers ends the attempt after connect_timeout, and one that goes
  // silent later is found by the keepalives instead of leaving a call waiting for good.
  std::vector<const char*> keys, values;
  auto byDefault = [&](const char* key, const char* value, const char* environment) {
    if (environment && std::getenv(environment)) return;
    keys.push_back(key);
    values.push_back(value);
  };
  byDefault("connect_timeout", kConnectTimeoutSeconds, "PGCONNECT_TIMEOUT");
  byDefault("keepalives_idle", "30", nullptr);
  byDefault("keepalives_interval", "10", nullptr);
  byDefault("keepalives_count", "3", nullptr);
  for (const auto& [key, value] :
       {std::pair{"dbname", conninfo.c_str()}, std::pair{"client_encoding", "UTF8"},
        std::pair{"fallback_application_name", "invoiceform"}}) {
    keys.push_back(key);
    values.push_back(value);
  }
  if (!role.empty()) {
    keys.push_back("user");
    values.push_back(role.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  const std::string cannot =
      "Cannot connect to the database server" + (role.empty() ? "" : " as " + role);
  // The client library's complaint about a connection string quotes the string, password
  // and all: none of it is shown.
  std::optional<std::string> password;
  if (!readPassword(conninfo, password))
    return Status::error(kStoreFault,
                         cannot +
                             ": the connection string is not valid (it is not shown, since it "
                             "may hold a password)");
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
  if (!conn) return Status::error(kStoreFault, cannot + ": out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    if (const char* used = PQpass(conn); used && *used) password = used;
    Status s = Status::error(
        kStoreFault, cannot + ": " + withoutSecret(firstLine(PQerrorMessage(conn)), password));
    PQfinish(conn);
    return s;
  }
  // The client library prints the server's notices on standard error, the farewell of a
  // connection the server ends among them: what matters reaches the form as the failure of
  // its next call, in its own words, and nothing is printed on the clerk's terminal.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  std::unique_ptr<Connection> c(new Connection(conn));
  // Values travel as text: dates as ISO, numbers exactly.
  HOST_RETURN_IF_ERROR(c->execScript(
      "SET datestyle = 'ISO, YMD'; SET extra_float_digits = 1; SET intervalstyle = 'iso_8601'",
      "Cannot set up the connection"));
  // A write that waits for another session's lock, or a statement that runs on, ends with a
  // message rather than a frozen form; limits the administrator set (for the role, the
  // database, or in the connection string) are kept.
  Result limits;
  HOST_RETURN_IF_ERROR(
      c->exec("SELECT CASE current_setting('lock_timeout') WHEN '0' THEN set_config("
              "'lock_timeout', $1, false) ELSE current_setting('lock_timeout') END, "
              "CASE current_setting('statement_timeout') WHEN '0' THEN set_config("
              "'statement_timeout', $2, false) ELSE current_setting('statement_timeout') END",
              {kLockTimeout, kStatementTimeout}, "Cannot set up the connection", &limits));
  c->lockTimeout_ = PQgetvalue(limits.get(), 0, 0);
  c->statementTimeout_ = PQgetvalue(limits.get(), 0, 1);
  out = std::move(c);
  return Status::ok();
}

Connection::~Connection() { PQfinish(conn_); }

Status Connection::lostStatus() const {
  return Status::error(kConnectionLost,
                       "The connection to the database server was lost (" + lostWhy_ +
                           "): its record locks are gone and nothing more is written through "
                           "it; open the form again");
}

Status Connection::failure(const PGresult* result, std::string_view context) {
  const char* sqlstate = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  int code = codeOf(sqlstate);
  std::string why = firstLine(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
  if (PQstatus(conn_) != CONNECTION_OK) code = kConnectionLost;
  if (code == kConnectionLost) {
    markLost(why);
    return lostStatus();
  }
  if (code == kNotAllowed) {
    Status refused = Status::error(
        code, std::string(context) + ": the store is read-only for this user (" + why + ")");
    ++refusals_.count;
    refusals_.last = refused.message();
    return refused;
  }
  if (sqlstate && std::strcmp(sqlstate, "55P03") == 0)
    return Status::error(kStoreFault, std::string(context) +
                                          ": the store is busy: another session holds a lock on "
                                          "what this needs and did not let go within " +
                                          lockTimeout_ + "; try again once it is done");
  if (sqlstate && std::strcmp(sqlstate, "57014") == 0)
    return Status::error(kStoreFault, std::string(context) +
                                          ": the store is busy: the server did not finish within " +
                                          statementTimeout_ + "; try again later");
  return Status::error(code, std::string(context) + ": " + why);
}

Status Connection::execScript(const std::string& sql, std::string_view context) {
  if (lost_) return lostStatus();
  sendPutOff();
  if (lost_) return lostStatus();
  std::string script;
  const bool begins = unsentBegin_.has_value();
  if (begins) {
    script = *unsentBegin_ + ";" + sql;
    unsentBegin_.reset();
    alongside_.reset();
  }
  Result r(PQexec(conn_, begins ? script.c_str() : sql.c_str()));
  const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    Status s = failure(r.get(), context);
    // The script's own statements fail inside the transaction; outside one, its BEGIN failed.
    if (begins && !lost_ && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
      markLost("the transaction could not begin");
      return lostStatus();
    }
    return s;
  }
  return Status::ok();
}

Status Connection::prepared(const std::string& sql, std::size_t params, std::string_view context,
                            const std::string*& name) {
  auto it = prepared_.find(sql);
  if (it == prepared_.end()) {
    const std::string made = "s" + std::to_string(++statementsNamed_);
    Result prep(PQprepare(conn_, made.c_str(), sql.c_str(), static_cast<int>(params), nullptr));
    if (!prep || PQresultStatus(prep.get()) != PGRES_COMMAND_OK)
      return failure(prep.get(), context);
    it = prepared_.emplace(sql, made).first;
  }
  name = &it->second;
  return Status::ok();
}

namespace {

std::vector<const char*> paramValues(const Params& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  return values;
}

bool succeeded(const PGresult* r) {
  const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

// Another connection replaced a table the statement reads, outside a transaction: worth
// preparing afresh once.
bool stalePlan(PGconn* conn, const PGresult* r) {
  const char* sqlstate = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  return sqlstate && std::strcmp(sqlstate, "0A000") == 0 &&
         PQtransactionStatus(conn) == PQTRANS_IDLE;
}

}  // namespace

Status Connection::exec(const std::string& sql, const Params& params, std::string_view context,
                        Result* out) {
  if (lost_) return lostStatus();
  // A statement's first use prepares it in the same exchange, and what was put off goes ahead.
  if (!prepared_.count(sql) || !putOff_.empty() || unsentBegin_ ||
      (commitsUnflushed_ && !inTransaction())) {
    std::vector<Result> r;
    HOST_RETURN_IF_ERROR(execTogether({{sql, params}}, context, r));
    if (out) *out = std::move(r.front());
    return Status::ok();
  }
  const std::vector<const char*> values = paramValues(params);
  for (int attempt = 0;; ++attempt) {
    const std::string* name = nullptr;
    HOST_RETURN_IF_ERROR(prepared(sql, params.size(), context, name));
    Result r(PQexecPrepared(conn_, name->c_str(), static_cast<int>(values.size()), values.data(),
                            nullptr, nullptr, 0));
    if (succeeded(r.get())) {
      if (out) *out = std::move(r);
      return Status::ok();
    }
    if (attempt == 0 && stalePlan(conn_, r.get())) {
      HOST_RETURN_IF_ERROR(forgetPrepared());
      continue;
    }
    return failure(r.get(), context);
  }
}

Status Connection::execTogether(const std::vector<Statement>& given, std::string_view context,
                                std::vector<Result>& out,
                                const std::vector<std::string>* contexts) {
  if (lost_) return lostStatus();
  // What was put off goes out first, once, then the BEGIN put off: their answers are dropped.
  std::vector<Statement> ahead;
  // The setting holds for the exchange's own transaction alone, and only outside one begun:
  // a BEGIN after it would carry it into the transaction.
  if (commitsUnflushed_ && !inTransaction())
    ahead.push_back({"SELECT set_config('synchronous_commit', 'off', true)", {}});
  ahead.insert(ahead.end(), std::make_move_iterator(putOff_.begin()),
               std::make_move_iterator(putOff_.end()));
  putOff_.clear();
  const bool begins = unsentBegin_.has_value();
  // Where the answer of the statement alongside the BEGIN is, of `ahead`; kNowhere for none.
  constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
  std::size_t alongsideAt = kNowhere;
  if (begins) {
    ahead.push_back({*unsentBegin_, {}});
    unsentBegin_.reset();
    alongsideAnswer_.reset();
    if (alongside_) {
      alongsideAt = ahead.size();
      ahead.push_back(std::move(*alongside_));
      alongside_.reset();
    }
  }
  std::size_t skipped = ahead.size();
  if (!ahead.empty()) ahead.insert(ahead.end(), given.begin(), given.end());
  const std::vector<Statement>* sending = ahead.empty() ? &given : &ahead;
  for (int attempt = 0;; ++attempt) {
    const std::vector<Statement>& statements = *sending;
    // The statements go out in one pipeline closed by one sync, those not yet prepared with
    // their preparation ahead of them: the server runs them in order and answers all at once.
    struct Step {
      std::string name;
      const Statement* prepare = nullptr;  // to be prepared first, under `name`
      std::size_t statement = 0;
    };
    std::vector<Step> steps;
    std::map<std::string, std::string, std::less<>> preparing;
    for (std::size_t i = 0; i < statements.size(); ++i) {
      const Statement& st = statements[i];
      if (auto it = prepared_.find(st.sql); it != prepared_.end()) {
        steps.push_back({it->second, nullptr, i});
      } else if (auto p = preparing.find(st.sql); p != preparing.end()) {
        steps.push_back({p->second, nullptr, i});
      } else {
        const std::string name = "s" + std::to_string(++statementsNamed_);
        preparing.emplace(st.sql, name);
        steps.push_back({name, &st, i});
        steps.push_back({name, nullptr, i});
      }
    }
    out.clear();
    out.resize(statements.size());
    if (PQenterPipelineMode(conn_) != 1) return failure(nullptr, context);
    bool sent = true;
    for (std::size_t i = 0; sent && i < steps.size(); ++i) {
      const Step& step = steps[i];
      if (step.prepare) {
        sent = PQsendPrepare(conn_, step.name.c_str(), step.prepare->sql.c_str(),
                             static_cast<int>(step.prepare->params.size()), nullptr) == 1;
        continue;
      }
      const std::vector<const char*> values = paramValues(statements[step.statement].params);
      sent = PQsendQueryPrepared(conn_, step.name.c_str(), static_cast<int>(values.size()),
                                 values.data(), nullptr, nullptr, 0) == 1;
    }
    sent = sent && PQpipelineSync(conn_) == 1;
    Result failed;
    std::size_t failedAt = 0;  // the statement that failed, of `statements`
    bool answered = sent;
    for (std::size_t i = 0; answered && i < steps.size(); ++i) {
      Result r(PQgetResult(conn_));
      if (!r) {
        answered = false;
        break;
      }
      const ExecStatusType st = PQresultStatus(r.get());
      if (st == PGRES_PIPELINE_ABORTED) {
        // A statement before it failed: not run.
      } else if (!succeeded(r.get())) {
        if (!failed) {
          failed = std::move(r);
          failedAt = steps[i].statement;
        }
      } else if (steps[i].prepare) {
        prepared_.emplace(steps[i].prepare->sql, steps[i].name);
      } else {
        out[steps[i].statement] = std::move(r);
      }
      // Each step's answer ends with a null result.
      while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    }
    if (answered) {
      Result sync(PQgetResult(conn_));
      answered = sync && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
    }
    if (!answered || PQexitPipelineMode(conn_) != 1) {
      markLost(firstLine(PQerrorMessage(conn_)));
      out.clear();
      return lostStatus();
    }
    // A BEGIN that failed (the statements after it did not run) must not leave them to run
    // outside the transaction they belong to.
    // (The statement alongside it fails inside the transaction, as its first statements do.)
    const std::size_t beginEnd = alongsideAt != kNowhere ? alongsideAt : skipped;
    if (begins && failed && failedAt < beginEnd && !lost_) {
      markLost("the transaction could not begin");
      out.clear();
      return lostStatus();
    }
    if (alongsideAt < out.size()) alongsideAnswer_ = std::move(out[alongsideAt]);
    alongsideAt = kNowhere;
    // The put-off statements have gone; a retry sends the given ones alone.
    const std::size_t sentAhead = skipped;
    if (skipped > 0) {
      out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(skipped));
      sending = &given;
      skipped = 0;
    }
    if (!failed) return Status::ok();
    if (attempt == 0 && stalePlan(conn_, failed.get())) {
      HOST_RETURN_IF_ERROR(forgetPrepared());
      continue;
    }
    const bool named = failedAt >= sentAhead && contexts && failedAt - sentAhead < contexts->size();
    return failure(failed.get(),
                   named ? std::string_view((*contexts)[failedAt - sentAhead]) : context);
  }
}

void Connection::sendWithNext(Statement statement) { putOff_.push_back(std::move(statement)); }

void Connection::beginWithNext(std::string sql) {
  unsentBegin_ = std::move(sql);
  alongside_.reset();
  alongsideAnswer_.reset();
}

void Connection::beginWithNext(std::string sql, Statement alongside) {
  unsentBegin_ = std::move(sql);
  alongside_ = std::move(alongside);
  alongsideAnswer_.reset();
}

bool Connection::dropUnsentBegin() {
  const bool unsent = unsentBegin_.has_value();
  unsentBegin_.reset();
  alongside_.reset();
  return unsent;
}

void Connection::sendPutOff() {
  if (putOff_.empty()) return;
  std::vector<Result> ignored;
  // A failure of its own needs nothing more; a lost connection stays lost for the caller.
  if (Status s = execTogether({}, "Cannot release a lock", ignored); !s) return;
}

void Connection::markLost(const std::string& why) {
  lost_ = true;
  lostWhy_ = why.empty() ? "no answer" : why;
}

Status Connection::checkConnection() {
  if (lost_) return lostStatus();
  // A failure that is no loss (none is expected of this statement) leaves the connection be.
  Status s = execScript("SELECT 1", "Cannot reach the database server");
  return lost_ ? s : Status::ok();
}

Status Connection::forgetPrepared() {
  if (prepared_.empty()) return Status::ok();
  prepared_.clear();
  return execScript("DEALLOCATE ALL", "Cannot reset the connection's statements");
}

Status Connection::takeNotifications(std::uint64_t& count) {
  if (lost_) return lostStatus();
  if (PQconsumeInput(conn_) == 0) {
    markLost(firstLine(PQerrorMessage(conn_)));
    return lostStatus();
  }
  // This connection's own changes were counted as they were sent.
  const int own = PQbackendPID(conn_);
  while (PGnotify* n = PQnotifies(conn_)) {
    if (n->be_pid != own) ++count;
    PQfreemem(n);
  }
  return Status::ok();
}

bool Connection::inTransaction() const {
  if (unsentBegin_) return true;
  return conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE &&
         PQtransactionStatus(conn_) != PQTRANS_UNKNOWN;
}

bool Connection::transactionFailed() const {
  return conn_ && PQtransactionStatus(conn_) == PQTRANS_INERROR;
}

Transaction::~Transaction() {
  if (!open_ || joined_ || conn_.lost()) return;
  // A rollback that fails leaves nothing to undo: it fails only with the connection, and the
  // server rolls back a connection's open transaction when the connection ends.
  if (Status s = conn_.execScript("ROLLBACK", "Cannot roll back"); !s) return;
}

Status Transaction::begin() {
  joined_ = conn_.inTransaction();
  if (!joined_) HOST_RETURN_IF_ERROR(conn_.execScript("BEGIN", "Cannot begin a transaction"));
  open_ = true;
  return Status::ok();
}

Status Transaction::commit() {
  open_ = false;
  if (joined_) return Status::ok();
  return conn_.execScript("COMMIT", "Cannot commit");
}

Status quoteIdentifier(std::string_view name, std::string& out) {
  // The server keeps at most 63 bytes of a name.
  if (name.size() > 63)
    return Status::error(
        kBadTableName, "\"" + std::string(name) + "\" is too long a name for the database server");
  out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  out += '"';
  return Status::ok();
}

}  // namespace host::postgres
