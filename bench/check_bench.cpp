// invoicectl check against SQLite's own PRAGMA integrity_check on the same file: the time as a
// ratio, and the memory the check needs beyond the program's own (its peak on the large store
// less its peak on a small one), on 1,000,000 invoices of 10 line items each (the stores are
// filled once under build/bench and kept). invoicectl runs as a program of its own. Each side
// runs twice, taking turns, and the faster run of each counts.

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "bench/invoice_store.h"

namespace {

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
  if (posix_spawn(&child, program.c_str(), &quiet, nullptr, args.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&quiet);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return -1;
  peakKb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t invoices = argc > 1 ? std::stoll(argv[1]) : 1000000;
  const std::string dir = "check-bench-" + std::to_string(invoices), small = "check-bench-1000";
  bench::ensureInvoiceStore(dir, invoices, 10);
  bench::ensureInvoiceStore(small, 1000, 10);

  long smallKb = 0, largeKb = 0;
  int status = runCheck(small, smallKb);
  // Two runs of each, taking turns, and the faster of each: whichever runs first may meet a
  // file that is not yet in the page cache.
  double raw = 0, check = 0;
  for (int round = 0; round < 2 && status == 0; ++round) {
    const double r = secondsOf([&] {
      sqlite3* db = nullptr;
      sqlite3_open_v2((dir + "/tables.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_exec(db, "PRAGMA integrity_check", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    });
    const double c = secondsOf([&] { status = runCheck(dir, largeKb); });
    raw = round == 0 ? r : std::min(raw, r);
    check = round == 0 ? c : std::min(check, c);
  }
  std::printf("%lld invoices of 10 line items; invoicectl check exit status %d\n",
              static_cast<long long>(invoices), status);
  bench::Goals goals;
  std::printf(
      "PRAGMA integrity_check %.2f s, invoicectl check %.2f s: ratio %.2f (goal at most 1.5: %s)\n",
      raw, check, check / raw, goals.atMost(check / raw, 1.5));
  std::printf("peak memory %.1f MB, %.1f MB more than on 1,000 invoices (goal at most 64 MB: %s)\n",
              largeKb / 1024.0, (largeKb - smallKb) / 1024.0,
              goals.atMost((largeKb - smallKb) / 1024.0, 64));
  if (goals.missed() > 0) std::printf("%d goal(s) NOT met\n", goals.missed());
  return status == 0 ? goals.exitStatus() : 1;
}
