// invoicectl run as a user runs it: its exit codes and what it prints.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

struct Outcome {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

// Runs invoicectl with `args` and waits for it.
Outcome invoicectl(std::vector<std::string> args) {
  args.insert(args.begin(), INVOICECTL);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Outcome run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc == 0) {
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
      run.output.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  close(fds[0]);
  return run;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(InvoicectlTest, InitCheckAndASecondInit) {
  testsupport::TempDir dir;
  const std::string shared = dir.sub("shared");
  Outcome init = invoicectl({"init", shared});
  EXPECT_EQ(init.exitCode, 0) << init.output;
  Outcome check = invoicectl({"check", shared});
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_TRUE(contains(check.output, "All checks passed")) << check.output;
  Outcome again = invoicectl({"init", shared});
  EXPECT_EQ(again.exitCode, 1) << again.output;
  EXPECT_TRUE(contains(again.output, "already exists")) << again.output;
}

TEST(InvoicectlTest, DemoDataIsListedAndPassesTheCheck) {
  testsupport::TempDir dir;
  const std::string shared = dir.sub("shared");
  ASSERT_EQ(invoicectl({"init", shared, "--demo", "--counter", "1000"}).exitCode, 0);
  Outcome list = invoicectl({"list", shared});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_TRUE(contains(list.output, "Invoice 000000001000  Acme Hardware")) << list.output;
  Outcome check = invoicectl({"check", shared});
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_TRUE(contains(check.output, "4 invoices, 6 line items, counter at 1010")) << check.output;
  Outcome locks = invoicectl({"locks", shared});
  EXPECT_EQ(locks.exitCode, 0) << locks.output;
  EXPECT_TRUE(contains(locks.output, "No entity locks")) << locks.output;
}

TEST(InvoicectlTest, ExitCodesForRefusalsStoreFailuresAndBadCommandLines) {
  testsupport::TempDir dir;
  EXPECT_EQ(invoicectl({"init", dir.sub("a"), "--counter", "0"}).exitCode, 1);
  EXPECT_EQ(invoicectl({"check", dir.sub("nothing-installed")}).exitCode, 3);
  EXPECT_EQ(invoicectl({"list", dir.sub("nothing-installed")}).exitCode, 3);
  EXPECT_EQ(invoicectl({}).exitCode, 2);
  EXPECT_EQ(invoicectl({"frobnicate"}).exitCode, 2);
  EXPECT_EQ(invoicectl({"check"}).exitCode, 2);
}

TEST(InvoicectlTest, HelpOfEachSubcommandExitsZero) {
  for (const char* sub : {"init", "check", "locks", "list", "demo"}) {
    SCOPED_TRACE(sub);
    Outcome help = invoicectl({sub, "--help"});
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_TRUE(contains(help.output, sub)) << help.output;
  }
  EXPECT_EQ(invoicectl({"--help"}).exitCode, 0);
}

}  // namespace
