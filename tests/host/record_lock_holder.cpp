// A separate program that holds a record lock until it is killed: it opens a session on a shared
// store (a directory, or a server connection string, connecting as the role "holder"), locks the
// record of `table` with key `key`, says "locked" on its standard output and waits (at most five
// minutes, and never longer than its parent). On failure it says "failed: <why>" and exits 1.
//
// Usage: record_lock_holder STORE TABLE KEY

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include "host/session.h"
#include "host/tcursor.h"

int main(int argc, char** argv) {
  // Never outlive the test that started it, nor wait for good if that test forgets it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  alarm(300);
  if (argc != 4) {
    std::printf("failed: usage: record_lock_holder STORE TABLE KEY\n");
    return 1;
  }
  host::StatusOr<std::unique_ptr<host::Session>> opened =
      host::Session::open(host::StoreLocation::fromText(argv[1]).asRole("holder"), "", "holder");
  if (!opened) {
    std::printf("failed: %s\n", opened.status().message().c_str());
    return 1;
  }
  const std::unique_ptr<host::Session> session = std::move(opened).value();
  host::TCursor cursor(*session);
  if (!cursor.open(argv[2]) || !cursor.qLocate(host::Value::text(argv[3])) || !cursor.edit() ||
      !cursor.lockRecord()) {
    std::printf("failed: %s\n", session->errors().topMessage().c_str());
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  for (;;) pause();
}
