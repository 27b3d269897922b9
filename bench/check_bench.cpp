// invoicectl check against SQLite's own PRAGMA integrity_check on the same file, on 1,000,000
// invoices of 10 line items each (the stores are filled once under build/bench and kept): the
// time of the whole check as a ratio to the integrity check's, and the memory the check needs
// beyond the program's own (its peak on the large store less its peak on a small one). Beside
// them, the invoice checks alone: what invoicectl check runs beside the store's own check
// (PRAGMA integrity_check and the search for damaged values), so that the cost of each part
// shows. invoicectl runs as a program of its own; the other two run in this program. Each side
// gives its wall time and its CPU time (getrusage: this process's for the two run here, the
// children's for invoicectl), each the median of its runs; the sides take turns, each round
// beginning with the next side, so that none always meets a file just read by another.
//
//   check_bench [INVOICES [ROUNDS]]   (defaults 1000000, 5; at least 5 rounds)

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/admin.h"
#include "bench/goals.h"
#include "bench/in_turns.h"
#include "bench/invoice_store.h"
#include "bench/raw_db.h"
#include "host/session.h"
#include "host/table_store_wrapper.h"

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Times {
  double wall = 0, cpu = 0;
};

// `work`'s wall time and the CPU time it took: this process's own (RUSAGE_SELF), or that of
// the children it waited for (RUSAGE_CHILDREN).
Times timeOf(int who, const std::function<void()>& work) {
  const double cpu = cpuSeconds(who);
  const auto start = std::chrono::steady_clock::now();
  work();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          cpuSeconds(who) - cpu};
}

// Runs `invoicectl check dir` quietly; its exit status, and its peak memory in kB.
int runCheck(const std::string& dir, long& peakKb) {
  const std::string program = INVOICECTL;
  std::vector<char*> args = {const_cast<char*>(program.c_str()), const_cast<char*>("check"),
                             const_cast<char*>(dir.c_str()), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &quiet, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return -1;
  peakKb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void integrityCheck(const std::string& dir) {
  bench::RawDb db(bench::storeFile(dir));
  bench::RawStatement check(db.db(), "PRAGMA integrity_check");
  if (!check.step() ||
      std::string(reinterpret_cast<const char*>(sqlite3_column_text(check.handle(), 0))) != "ok")
    throw std::runtime_error("PRAGMA integrity_check found problems in " + dir);
}

// The store whose own check finds nothing at once: checkTables then runs only the invoice
// checks.
class WithoutStoreCheck final : public host::TableStoreWrapper {
 public:
  using TableStoreWrapper::TableStoreWrapper;
  host::Status checkIntegrity(std::vector<std::string>&) override { return host::Status::ok(); }
  host::Status checkIntegrityAlongside(std::vector<std::string>&,
                                       const std::function<host::Status()>& meanwhile,
                                       const CheckProgress&) override {
    return meanwhile ? meanwhile() : host::Status::ok();
  }
};

void invoiceChecks(const std::string& dir) {
  std::unique_ptr<host::Session> session;
  if (host::Status s = host::Session::openEmbedded(dir, "", "checker", session); !s)
    throw std::runtime_error(s.message());
  session->wrapStores([](std::unique_ptr<host::TableStore> store, bool isPrivate) {
    return isPrivate ? std::move(store) : std::make_unique<WithoutStoreCheck>(std::move(store));
  });
  app::CheckReport report;
  if (host::Status s = app::checkTables(*session, report, {}); !s)
    throw std::runtime_error(s.message());
  if (!report.ok())
    throw std::runtime_error("the invoice checks found problems: " + report.problems.front());
}

struct Side {
  const char* what;
  int who;  // RUSAGE_SELF or RUSAGE_CHILDREN
  std::function<void()> run;
  std::vector<double> wall, cpu;

  double medianWall() const { return median(wall); }
  double medianCpu() const { return median(cpu); }
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t invoices = argc > 1 ? std::stoll(argv[1]) : 1000000;
  const int rounds = std::max(bench::kPairedRounds, argc > 2 ? std::stoi(argv[2]) : 0);
  const std::string dir = "check-bench-" + std::to_string(invoices), small = "check-bench-1000";
  try {
    bench::ensureInvoiceStore(dir, invoices, 10);
    bench::ensureInvoiceStore(small, 1000, 10);

    long smallKb = 0, largeKb = 0;
    int status = runCheck(small, smallKb);
    std::vector<Side> sides = {
        {"PRAGMA integrity_check", RUSAGE_SELF, [&] { integrityCheck(dir); }, {}, {}},
        {"the invoice checks alone", RUSAGE_SELF, [&] { invoiceChecks(dir); }, {}, {}},
        {"invoicectl check",
         RUSAGE_CHILDREN,
         [&] {
           long kb = 0;
           if (const int s = runCheck(dir, kb); s != 0) status = s;
           largeKb = std::max(largeKb, kb);
         },
         {},
         {}}};
    std::vector<std::function<void()>> turns;
    for (Side& side : sides) {
      turns.push_back([&side] {
        const Times t = timeOf(side.who, side.run);
        side.wall.push_back(t.wall);
        side.cpu.push_back(t.cpu);
      });
    }
    for (int round = 0; round < rounds && status == 0; ++round)
      bench::inTurns(static_cast<std::size_t>(round), turns);
    if (status != 0) {
      std::printf("invoicectl check exit status %d on %s or %s\n", status, small.c_str(),
                  dir.c_str());
      return 1;
    }

    std::printf(
        "%lld invoices of 10 line items; invoicectl check exit status 0; median of %d runs of "
        "each side, taking turns:\n",
        static_cast<long long>(invoices), rounds);
    for (const Side& side : sides)
      std::printf("  %-26s wall %7.2f s, CPU %7.2f s\n", side.what, side.medianWall(),
                  side.medianCpu());
    std::printf(
        "  (the invoice checks alone: invoicectl check without the store's own check, which is\n"
        "  PRAGMA integrity_check and the search for damaged values)\n");
    const double raw = sides[0].medianWall(), check = sides[2].medianWall();
    bench::Goals goals;
    std::printf(
        "PRAGMA integrity_check %.2f s, invoicectl check %.2f s: ratio %.2f (goal at most 1.5: "
        "%s)\n",
        raw, check, check / raw, goals.atMost(check / raw, 1.5));
    std::printf(
        "peak memory %.1f MB, %.1f MB more than on 1,000 invoices (goal at most 64 MB: %s)\n",
        largeKb / 1024.0, (largeKb - smallKb) / 1024.0,
        goals.atMost((largeKb - smallKb) / 1024.0, 64));
    if (goals.missed() > 0) std::printf("%d goal(s) NOT met\n", goals.missed());
    return goals.exitStatus();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "check_bench: %s\n", e.what());
    return 1;
  }
}
