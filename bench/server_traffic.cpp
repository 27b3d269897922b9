#include "bench/server_traffic.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace bench {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Stops the trace however `work` ends: the library must not write to a closed file.
class Trace {
 public:
  Trace(PGconn* conn, std::FILE* file) : conn_(conn) {
    PQtrace(conn_, file);
    PQsetTraceFlags(conn_, PQTRACE_SUPPRESS_TIMESTAMPS);
  }
  ~Trace() { PQuntrace(conn_); }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

 private:
  PGconn* conn_;
};

std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Reads the trace's lines ("B\t11\tCommandComplete\t \"COMMIT\""): from the server, each
// statement ends with CommandComplete (its tag) or ErrorResponse, and each answer with
// ReadyForQuery and the transaction state it leaves (I idle, T in a transaction, E failed).
class TraceReader {
 public:
  explicit TraceReader(char state) : state_(state) {}

  void line(std::string_view text) {
    if (text.substr(0, 2) != "B\t") return;
    const auto nameAt = text.find('\t', 2);
    if (nameAt == std::string_view::npos) return;
    std::string_view rest = text.substr(nameAt + 1);
    const auto end = rest.find('\t');
    const std::string_view name = rest.substr(0, end);
    const std::string_view body =
        end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (name == "CommandComplete") {
      ++traffic_.statements;
      ++completed_;
      lastTag_ = std::string(body);
    } else if (name == "ErrorResponse") {
      ++traffic_.failures;
      failed_ = true;
    } else if (name == "ReadyForQuery") {
      const char now = body.empty() ? '?' : body.back();
      ++traffic_.roundTrips;
      // Outside a transaction before and after: the statements of this answer were one
      // transaction of their own, committed unless one failed.
      if (state_ == 'I' && now == 'I' && completed_ > 0 && !failed_) ++traffic_.commits;
      if (state_ == 'T' && now == 'I' && lastTag_.find("\"COMMIT\"") != std::string::npos)
        ++traffic_.commits;
      state_ = now;
      completed_ = 0;
      failed_ = false;
    }
  }
  const ServerTraffic& traffic() const { return traffic_; }

 private:
  char state_;
  ServerTraffic traffic_;
  int completed_ = 0;
  bool failed_ = false;
  std::string lastTag_;
};

char stateOf(PGconn* conn) {
  switch (PQtransactionStatus(conn)) {
    case PQTRANS_IDLE:
      return 'I';
    case PQTRANS_INTRANS:
      return 'T';
    case PQTRANS_INERROR:
      return 'E';
    default:
      return '?';
  }
}

}  // namespace

std::string ServerTraffic::describe() const {
  std::string s = plural(statements, "statement", "statements") + ", " +
                  plural(commits, "commit", "commits") + ", " +
                  plural(roundTrips, "round trip", "round trips");
  if (failures > 0) s += ", " + plural(failures, "failure", "failures");
  return s;
}

ServerTraffic countTraffic(PGconn* conn, const std::function<void()>& work) {
  std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
  if (!file) throw std::runtime_error("cannot make a file for the server connection's trace");
  TraceReader reader(stateOf(conn));
  {
    Trace trace(conn, file.get());
    work();
  }
  std::rewind(file.get());
  std::string line;
  for (int c; (c = std::fgetc(file.get())) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    reader.line(line);
    line.clear();
  }
  return reader.traffic();
}

}  // namespace bench
