// Private directories: one per running form of a user, claimed while it runs, and a user name
// that can never lead out of the private root.

#include "host/private_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using host::PrivateDir;

std::unique_ptr<PrivateDir> claim(const std::string& root, const std::string& user) {
  std::unique_ptr<PrivateDir> dir;
  host::Status s = PrivateDir::claim(root, user, dir);
  EXPECT_TRUE(s) << s.message();
  return dir;
}

TEST(PrivateDirTest, ASecondFormOfAUserGetsADirectoryOfItsOwnUntilTheFirstEnds) {
  testsupport::TempDir root;
  auto first = claim(root.path(), "alice");
  auto second = claim(root.path(), "alice");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path());
  EXPECT_TRUE(std::filesystem::is_directory(first->path()));
  EXPECT_TRUE(std::filesystem::is_directory(second->path()));

  const std::string firstPath = first->path();
  first.reset();
  auto third = claim(root.path(), "alice");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->path(), firstPath);

  auto other = claim(root.path(), "bob");
  ASSERT_TRUE(other);
  EXPECT_NE(other->path(), firstPath);
  EXPECT_NE(other->path(), second->path());
}

TEST(PrivateDirTest, SafeComponentNeverLeadsOutOfTheRoot) {
  for (const std::string user : {"..", ".", "...", "../etc", "a/../../b", "/", "/etc/passwd", "",
                                 "x\\..\\y", "\xC3\xA9va", "a\nb"}) {
    SCOPED_TRACE(user);
    const std::string safe = PrivateDir::safeComponent(user);
    EXPECT_FALSE(safe.empty());
    EXPECT_NE(safe, ".");
    EXPECT_NE(safe, "..");
    EXPECT_EQ(
        safe.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-"),
        std::string::npos);
  }
  EXPECT_EQ(PrivateDir::safeComponent("alice.smith-2_b"), "alice.smith-2_b");
}

TEST(PrivateDirTest, AClaimForAnAwkwardUserNameLiesDirectlyUnderTheRoot) {
  testsupport::TempDir root;
  for (const std::string user : {"..", "../../escape", "/"}) {
    SCOPED_TRACE(user);
    auto dir = claim(root.path(), user);
    ASSERT_TRUE(dir);
    EXPECT_EQ(std::filesystem::canonical(dir->path()).parent_path(),
              std::filesystem::canonical(root.path()));
  }
}

}  // namespace
