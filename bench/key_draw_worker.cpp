// One process of the key-draw benchmark (started by key_draw_bench, never by hand):
//
//   key_draw_worker form DIR N OUT READY_FD GO_FD   draws N keys through an invoice form with
//                                                   the logic, in edit mode (getSurrogateKey)
//   key_draw_worker raw DIR N OUT READY_FD GO_FD    N raw read-increment-writes of the counter,
//                                                   each one SQLite transaction
//
// Sets everything up, writes one byte to READY_FD, waits until GO_FD reaches end of file, then
// draws. OUT receives the CLOCK_MONOTONIC nanoseconds at the end of the last draw on its first
// line, then every key drawn, one per line. Exit status 0 when every draw succeeded.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/clerk_setup.h"
#include "bench/raw_db.h"
#include "data/invoice_tables.h"
#include "shell/form_handler.h"
#include "shell/surrogate_key.h"

namespace {

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Draws {
  std::vector<std::string> keys;
  std::int64_t endNs = 0;  // when the last draw ended, before any teardown
};

void awaitStart(int readyFd, int goFd) {
  const char ready = 1;
  if (write(readyFd, &ready, 1) != 1) throw std::runtime_error("cannot signal ready");
  close(readyFd);
  char buffer;
  while (read(goFd, &buffer, 1) > 0) {
  }
  close(goFd);
}

Draws drawThroughForm(const std::string& dir, int n, int readyFd, int goFd) {
  clerk::Clerk clerk(dir, dir + "/private", "clerk" + std::to_string(getpid()),
                     bench::clerkSetup());
  shell::InvoiceForm& invoice =
      static_cast<shell::FormHandler*>(clerk.form().root().handler())->invoice();
  Draws draws;
  draws.keys.reserve(n);
  awaitStart(readyFd, goFd);
  for (int i = 0; i < n; ++i) {
    std::string key;
    if (!clerk.form().tryCall([&] { key = shell::getSurrogateKey(invoice); }, [] {}))
      throw std::runtime_error("a draw failed: " + clerk.form().errorMessage());
    draws.keys.push_back(std::move(key));
  }
  draws.endNs = nowNs();
  return draws;
}

Draws drawRaw(const std::string& dir, int n, int readyFd, int goFd) {
  bench::RawDb db(bench::storeFile(dir));
  const std::string table = bench::quoted(data::kSequenceTable);
  bench::RawStatement begin(db.db(), "BEGIN IMMEDIATE"), commit(db.db(), "COMMIT");
  bench::RawStatement read(db.db(), "SELECT id, \"SequenceNumber\" FROM " + table);
  bench::RawStatement write(db.db(),
                            "UPDATE " + table + " SET \"SequenceNumber\" = ? WHERE id = ?");
  Draws draws;
  draws.keys.reserve(n);
  awaitStart(readyFd, goFd);
  for (int i = 0; i < n; ++i) {
    begin.run();
    if (!read.step()) throw std::runtime_error("Sequence holds no record");
    const std::int64_t id = read.columnInt(0), value = read.columnInt(1);
    read.reset();
    write.bind(1, static_cast<double>(value + 1)).bind(2, id).run();
    commit.run();
    draws.keys.push_back(std::to_string(value));
  }
  draws.endNs = nowNs();
  return draws;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: key_draw_worker form|raw DIR N OUT READY_FD GO_FD\n";
    return 2;
  }
  const std::string mode = argv[1], dir = argv[2], out = argv[4];
  const int n = std::atoi(argv[3]), readyFd = std::atoi(argv[5]), goFd = std::atoi(argv[6]);
  try {
    const Draws draws =
        mode == "form" ? drawThroughForm(dir, n, readyFd, goFd) : drawRaw(dir, n, readyFd, goFd);
    std::ofstream file(out);
    file << draws.endNs << '\n';
    for (const std::string& key : draws.keys) file << key << '\n';
    return file ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "key_draw_worker: " << e.what() << '\n';
    return 1;
  }
}
