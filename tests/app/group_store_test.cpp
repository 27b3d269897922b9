// invoicectl init DIR sets a store up for the clerks of one group: every file made up front,
// group read-write whatever the umask, and a warning where the directory lets files made
// later take their maker's group.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

struct Outcome {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

// Runs invoicectl with `args` (no quoting needed: temporary paths) under the umask `mask`, with
// the environment settings `env` ("NAME=value ...") before it.
Outcome invoicectl(const std::string& args, mode_t mask, const std::string& env = "") {
  const mode_t old = ::umask(mask);
  Outcome run;
  FILE* pipe = ::popen((env + std::string(INVOICECTL) + " " + args + " 2>&1").c_str(), "r");
  if (pipe) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) run.output.append(buf, n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  ::umask(old);
  return run;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 07777;  // no file: never a mode expected
  return st.st_mode & 07777;
}

const std::vector<std::string> kStoreFiles = {
    "tables.sqlite",  "tables.sqlite-wal", "tables.sqlite-shm", "MASTER.DB.lock",
    "DETAIL.DB.lock", "SEQUENCE.lock",     "ENTITYLK.lock"};

TEST(GroupStoreTest, InitMakesEveryFileGroupWritableWhateverTheUmask) {
  for (const mode_t mask : {0022, 0077}) {
    SCOPED_TRACE(testing::Message() << std::oct << "umask " << mask);
    testsupport::TempDir root;
    const std::string dir = root.sub("office/invoices");
    const Outcome made = invoicectl("init " + dir, mask);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_EQ(modeOf(dir), 02770u) << "setgid, so that what is made in it takes its group";
    EXPECT_EQ(modeOf(root.sub("office")), 0755u) << "the group can reach it";
    for (const std::string& file : kStoreFiles) EXPECT_EQ(modeOf(dir + "/" + file), 0660u) << file;
    EXPECT_EQ(made.output.find("warning"), std::string::npos) << made.output;
    // A form that opens and closes the store leaves the files as they are.
    const Outcome checked = invoicectl("check " + dir, mask);
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    for (const std::string& file : kStoreFiles) EXPECT_EQ(modeOf(dir + "/" + file), 0660u) << file;
  }
}

TEST(GroupStoreTest, InitWarnsOfAnExistingDirectoryThatIsNotSetgid) {
  struct Case {
    mode_t directory;
    bool warned;
  };
  for (const Case& c : {Case{0770, true}, Case{02770, false}}) {
    SCOPED_TRACE(testing::Message() << std::oct << "directory " << c.directory);
    testsupport::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), c.directory), 0);
    const Outcome made = invoicectl("init " + dir.path(), 0022);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_EQ(made.output.find("is not setgid") != std::string::npos, c.warned) << made.output;
    EXPECT_EQ(made.output.find("takes that clerk's own group") != std::string::npos, c.warned)
        << "the warning says why";
    EXPECT_EQ(modeOf(dir.path()), c.directory) << "an existing directory is left as it is";
    for (const std::string& file : kStoreFiles)
      EXPECT_EQ(modeOf(dir.path() + "/" + file), 0660u) << file;
  }
}

// The default store, under the account's home, is the account's own: no other account, in its
// group or not, reads an invoice of it.
TEST(GroupStoreTest, TheDefaultStoreIsTheAccountsOwn) {
  testsupport::TempDir home;
  const Outcome made =
      invoicectl("demo --today 2026-12-25", 0022, "HOME=" + home.path() + " XDG_DATA_HOME= ");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string dir = home.sub(".local/share/invoiceform/shared");
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(home.sub(".local/share/invoiceform")), 0700u);
  EXPECT_EQ(modeOf(dir + "/tables.sqlite"), 0600u);
  // The others are made when a form first needs them, each as the database is.
  for (const std::string& file : kStoreFiles) {
    const mode_t mode = modeOf(dir + "/" + file);
    if (mode != 07777u) {
      EXPECT_EQ(mode, 0600u) << file;
    }
  }
  EXPECT_EQ(made.output.find("warning"), std::string::npos) << made.output;
}

// A dangling link would have the store made wherever it points, out of the group's directory.
TEST(GroupStoreTest, InitRefusesADanglingLinkInPlaceOfTheDatabase) {
  testsupport::TempDir dir;
  const std::string target = dir.sub("elsewhere.sqlite");
  ASSERT_EQ(::symlink(target.c_str(), dir.sub("tables.sqlite").c_str()), 0);
  const Outcome refused = invoicectl("init " + dir.path(), 0022);
  EXPECT_EQ(refused.exitCode, 3) << refused.output;
  EXPECT_NE(refused.output.find("is a symbolic link to a file that does not exist"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(modeOf(target), 07777u) << "nothing was made where the link points";
}

}  // namespace
