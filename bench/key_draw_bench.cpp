// Key draws per second with 1, 2 and 8 processes drawing from the one counter at once, each
// process a clerk's invoice form with the logic in edit mode (getSurrogateKey), against the
// same number of processes doing the raw SQLite read-increment-write of the counter in one
// transaction. Each process is a key_draw_worker started beside this program; all of them set
// up first and start drawing together. The form's runs and the raw runs take turns, each round
// beginning with the other one, and each figure is the median of its runs. Every run checks
// that no key was handed out twice and that the counter advanced by exactly the number of
// draws.
//
//   key_draw_bench [DRAWS_PER_PROCESS]   (default 300)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/admin.h"
#include "bench/in_turns.h"
#include "bench/raw_db.h"
#include "bench/scratch_dir.h"
#include "data/invoice_tables.h"

extern char** environ;

namespace {

constexpr int kProcessCounts[] = {1, 2, 8};

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t counterValue(const std::string& dir) {
  bench::RawDb db(bench::storeFile(dir));
  bench::RawStatement read(db.db(),
                           "SELECT \"SequenceNumber\" FROM " + bench::quoted(data::kSequenceTable));
  if (!read.step()) throw std::runtime_error("Sequence holds no record");
  return read.columnInt(0);
}

// A pipe whose ends are closed when it goes.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe(fd) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() { closeEnd(0), closeEnd(1); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeEnd(int end) {
    if (fd[end] >= 0) close(fd[end]);
    fd[end] = -1;
  }
};

// One run: `processes` workers in `mode` drawing `draws` keys each. Answers draws per second,
// from the moment all are released to the end of the last draw.
double runOnce(const std::string& worker, const std::string& mode, const std::string& dir,
               int processes, int draws) {
  const std::int64_t before = counterValue(dir);
  Pipe ready, go;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, ready.fd[0]);
  posix_spawn_file_actions_addclose(&actions, go.fd[1]);
  std::vector<pid_t> pids;
  std::vector<std::string> outs;
  for (int p = 0; p < processes; ++p) {
    outs.push_back(dir + "/keys-" + std::to_string(p));
    std::vector<std::string> args = {worker,
                                     mode,
                                     dir,
                                     std::to_string(draws),
                                     outs.back(),
                                     std::to_string(ready.fd[1]),
                                     std::to_string(go.fd[0])};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, worker.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start " + worker);
    pids.push_back(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  ready.closeEnd(1);
  go.closeEnd(0);
  int readyCount = 0;
  char byte;
  while (readyCount < processes && read(ready.fd[0], &byte, 1) == 1) ++readyCount;
  const std::int64_t start = nowNs();
  go.closeEnd(1);
  bool allDrew = readyCount == processes;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    allDrew = allDrew && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!allDrew) throw std::runtime_error("a " + mode + " worker failed");

  std::int64_t end = start;
  std::set<std::int64_t> keys;
  for (const std::string& out : outs) {
    std::ifstream file(out);
    std::int64_t workerEnd = 0;
    file >> workerEnd;
    end = std::max(end, workerEnd);
    std::string key;
    while (file >> key) keys.insert(std::stoll(key));
    std::filesystem::remove(out);
  }
  const std::int64_t total = static_cast<std::int64_t>(processes) * draws;
  const std::int64_t after = counterValue(dir);
  if (static_cast<std::int64_t>(keys.size()) != total || after - before != total ||
      *keys.begin() != before || *keys.rbegin() != after - 1) {
    throw std::runtime_error(mode + ": " + std::to_string(keys.size()) + " distinct keys of " +
                             std::to_string(total) + " draws, counter advanced by " +
                             std::to_string(after - before));
  }
  return static_cast<double>(total) / (static_cast<double>(end - start) / 1e9);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int draws = argc > 1 ? std::atoi(argv[1]) : 300;
  if (draws <= 0) {
    std::fprintf(stderr, "usage: key_draw_bench [DRAWS_PER_PROCESS]\n");
    return 2;
  }
  try {
    // The worker is built beside this program.
    const std::string worker =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "key_draw_worker")
            .string();
    bench::ScratchDir dir;
    if (host::Status s = app::installTables(dir.path(), 1); !s)
      throw std::runtime_error(s.message());
    std::printf(
        "Key draws: %d per process, median of %d runs of each, the form's and the raw runs taking "
        "turns;\nevery run checked for no key handed out twice and the counter advanced by "
        "exactly the draws\n",
        draws, bench::kPairedRounds);
    std::printf("  %-9s  %12s  %12s  %8s  %14s  %14s\n", "processes", "form draws/s", "raw draws/s",
                "form/raw", "form vs 1 proc", "raw vs 1 proc");
    double form1 = 0, raw1 = 0;
    for (int processes : kProcessCounts) {
      std::vector<double> forms, raws;
      for (int round = 0; round < bench::kPairedRounds; ++round) {
        bench::inTurns(
            static_cast<std::size_t>(round),
            {[&] { forms.push_back(runOnce(worker, "form", dir.path(), processes, draws)); },
             [&] { raws.push_back(runOnce(worker, "raw", dir.path(), processes, draws)); }});
      }
      const double form = median(forms), raw = median(raws);
      if (processes == 1) form1 = form, raw1 = raw;
      std::printf("  %-9d  %12.0f  %12.0f  %8.2f  %14.2f  %14.2f\n", processes, form, raw,
                  form / raw, form / form1, raw / raw1);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "key_draw_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
