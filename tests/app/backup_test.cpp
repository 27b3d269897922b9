// invoicectl backup while another process commits invoices: the copy is a sound store of its
// own, and holds every invoice committed before the backup began.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/admin.h"
#include "host/session.h"
#include "tests/support/temp_dir.h"

namespace {

struct Outcome {
  int exitCode = -1;
  std::string output;
};

// invoicectl with `args` (words without spaces or quotes), its output kept in `dir`.
Outcome invoicectl(const testsupport::TempDir& dir, const std::string& args) {
  const std::string output = dir.sub("invoicectl.out");
  const int status =
      std::system((std::string(INVOICECTL) + " " + args + " >" + output + " 2>&1").c_str());
  std::ifstream in(output);
  std::ostringstream text;
  text << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// A process that adds the demo invoices to `shared` over and over, each round committed, and
// writes a byte to its pipe after each round; killed when the object goes.
class CommittingClerk {
 public:
  explicit CommittingClerk(const std::string& shared) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const host::StatusOr<std::unique_ptr<host::Session>> session =
          host::Session::openEmbedded(shared, "", "clerk");
      if (!session) ::_exit(1);
      for (;;) {
        if (!app::addDemoInvoices(**session, *host::Date::fromYmd(2026, 12, 22))) ::_exit(1);
        if (::write(fds[1], "+", 1) != 1) ::_exit(1);
      }
    }
    ::close(fds[1]);
    rounds_ = fds[0];
  }
  ~CommittingClerk() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (rounds_ >= 0) ::close(rounds_);
  }
  CommittingClerk(const CommittingClerk&) = delete;
  CommittingClerk& operator=(const CommittingClerk&) = delete;

  // Waits for `n` more rounds; false if the clerk stopped.
  bool waitForRounds(int n) {
    for (char c; n > 0; --n) {
      if (::read(rounds_, &c, 1) != 1) return false;
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
  int rounds_ = -1;
};

// The invoice count of `invoicectl check`'s first line ("N invoices, ..."); -1 when absent.
long long invoicesChecked(const std::string& output) {
  const std::size_t end = output.find(" invoices, ");
  if (end == std::string::npos) return -1;
  const std::size_t begin = output.rfind('\n', end);
  return std::stoll(output.substr(begin == std::string::npos ? 0 : begin + 1, end));
}

TEST(BackupTest, ACopyTakenWhileInvoicesAreCommittedChecksCleanAndHoldsEveryEarlierOne) {
  testsupport::TempDir dir;
  const std::string shared = dir.sub("shared");
  ASSERT_EQ(invoicectl(dir, "init " + shared).exitCode, 0);
  CommittingClerk clerk(shared);
  constexpr int kRoundsBefore = 20;  // each round adds four invoices
  ASSERT_TRUE(clerk.waitForRounds(kRoundsBefore));
  const Outcome backup = invoicectl(dir, "backup " + dir.sub("copy") + " " + shared);
  ASSERT_EQ(backup.exitCode, 0) << backup.output;
  ASSERT_TRUE(clerk.waitForRounds(1)) << "the clerk kept committing throughout";

  const Outcome check = invoicectl(dir, "check " + dir.sub("copy"));
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_NE(check.output.find("All checks passed"), std::string::npos) << check.output;
  EXPECT_GE(invoicesChecked(check.output), 4 * kRoundsBefore) << check.output;

  const Outcome again = invoicectl(dir, "backup " + dir.sub("copy") + " " + shared);
  EXPECT_EQ(again.exitCode, 1) << again.output;
  EXPECT_NE(again.output.find("already exists"), std::string::npos) << again.output;
}

TEST(BackupTest, NoStoreToCopyAndAServerStoreAreRefused) {
  testsupport::TempDir dir;
  const Outcome none = invoicectl(dir, "backup " + dir.sub("copy") + " " + dir.sub("nothing"));
  EXPECT_EQ(none.exitCode, 3) << none.output;
  EXPECT_NE(none.output.find("No tables are installed"), std::string::npos) << none.output;
  const Outcome server = invoicectl(dir, "backup " + dir.sub("copy") + " --store host=db1");
  EXPECT_EQ(server.exitCode, 2) << server.output;
  EXPECT_NE(server.output.find("pg_dump"), std::string::npos) << server.output;
}

}  // namespace
