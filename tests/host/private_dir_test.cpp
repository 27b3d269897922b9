// Private directories: one per running form of a user, claimed while it runs, and a user name
// that can never lead out of the private root.

#include "host/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using host::PrivateDir;

// The claim lasts as long as the returned object. A failed claim is recorded as a test failure but
// does not stop the test, so callers check the pointer before using it.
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

  // Copied first, because the reset on the next line destroys the object that holds the path.
  const std::string firstPath = first->path();
  first.reset();
  // The second claim is still held, so getting the first path back shows that ending a claim frees
  // its directory for reuse.
  auto third = claim(root.path(), "alice");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->path(), firstPath);

  auto other = claim(root.path(), "bob");
  ASSERT_TRUE(other);
  EXPECT_NE(other->path(), firstPath);
  EXPECT_NE(other->path(), second->path());
}

TEST(PrivateDirTest, SafeComponentNeverLeadsOutOfTheRoot) {
  // The names cover dot-only names, separators at either end and in the middle, an empty name,
  // backslashes, bytes outside ASCII and a line break.
  for (const std::string user : {"..", ".", "...", "../etc", "a/../../b", "/", "/etc/passwd", "",
                                 "x\\..\\y", "\xC3\xA9va", "a\nb"}) {
    SCOPED_TRACE(user);
    const std::string safe = PrivateDir::safeComponent(user);
    EXPECT_FALSE(safe.empty());
    // The allowed characters include the dot, so the character check below would let "." and ".."
    // through; they need checks of their own.
    EXPECT_NE(safe, ".");
    EXPECT_NE(safe, "..");
    EXPECT_EQ(
        safe.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-"),
        std::string::npos);
  }
  // A name made up only of allowed characters comes back unchanged.
  EXPECT_EQ(PrivateDir::safeComponent("alice.smith-2_b"), "alice.smith-2_b");
}

TEST(PrivateDirTest, AClaimForAnAwkwardUserNameLiesDirectlyUnderTheRoot) {
  testsupport::TempDir root;
  for (const std::string user : {"..", "../../escape", "/"}) {
    SCOPED_TRACE(user);
    // canonical() resolves links and ".." on both sides, so the comparison is between real
    // locations and not spellings.
    auto dir = claim(root.path(), user);
    ASSERT_TRUE(dir);
    EXPECT_EQ(std::filesystem::canonical(dir->path()).parent_path(),
              std::filesystem::canonical(root.path()));
  }
}

// Names longer than a file system takes in one path component (255 bytes on Linux).
TEST(PrivateDirTest, AnOverLongUserNameIsShortenedAndStaysDistinct) {
  const std::string letters(300, 'a');
  // The first three names share their first 299 bytes, so merely cutting them to the limit would
  // make them equal. The last two consist only of separators or only of dots.
  const std::vector<std::string> users = {letters, letters + "b", letters.substr(0, 299) + "b",
                                          std::string(300, '/'), std::string(300, '.')};
  std::set<std::string> components;
  for (const std::string& user : users) {
    SCOPED_TRACE(user.substr(0, 20) + "... (" + std::to_string(user.size()) + " bytes)");
    const std::string safe = PrivateDir::safeComponent(user);
    EXPECT_LE(safe.size(), PrivateDir::kMaxComponentLength);
    // The same name must give the same component each time, or a user's later claims would look
    // for another directory.
    EXPECT_EQ(safe, PrivateDir::safeComponent(user));
    EXPECT_EQ(
        safe.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-"),
        std::string::npos);
    // A result made only of dots is ruled out, whatever its length.
    EXPECT_NE(safe.find_first_not_of('.'), std::string::npos);
    components.insert(safe);
  }
  // The set drops duplicates, so the sizes match only if all five components differ.
  EXPECT_EQ(components.size(), users.size());
  // A name that fits is kept whole.
  const std::string longest(PrivateDir::kMaxComponentLength, 'z');
  EXPECT_EQ(PrivateDir::safeComponent(longest), longest);
}

TEST(PrivateDirTest, EachOfTwoOverLongUsersWithTheSameBeginningGetsADirectory) {
  testsupport::TempDir root;
  const std::string letters(300, 'a');
  auto first = claim(root.path(), letters + "1");
  auto second = claim(root.path(), letters + "2");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path());
  for (const auto* dir : {first.get(), second.get()}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir->path()));
    EXPECT_EQ(std::filesystem::canonical(dir->path()).parent_path(),
              std::filesystem::canonical(root.path()));
  }
  // A second form of one of them gets a directory of its own beside it, as any user's does.
  auto again = claim(root.path(), letters + "1");
  ASSERT_TRUE(again);
  // The suffix is added after the name has been shortened, so the shortened name must leave room
  // for it within the file system's limit.
  EXPECT_EQ(again->path(), first->path() + ".2");
}

// A private directory that another account could have planted is refused with the reason,
// and nothing is written into it or where it leads.
TEST(PrivateDirTest, ADirectoryThatIsNotThisAccountsOwnIsRefused) {
  namespace fs = std::filesystem;
  // plant returns false when the case cannot be set up under this account, and the loop then skips
  // it. reason is a part of the message the refusal must contain.
  struct Planted {
    const char* what;
    std::function<bool(const std::string& dir, const std::string& elsewhere)> plant;
    const char* reason;
  };
  const std::vector<Planted> cases = {
      {"a symbolic link",
       [](const std::string& dir, const std::string& elsewhere) {
         // The target exists, so the refusal cannot be put down to a dangling link.
         fs::create_directory(elsewhere);
         fs::create_directory_symlink(elsewhere, dir);
         return true;
       },
       "it is a symbolic link"},
      {"a directory others may write to",
       [](const std::string& dir, const std::string&) {
         fs::create_directory(dir);
         // Set in a separate step, since the umask could strip the write bits from a directory as
         // it is created.
         fs::permissions(dir, fs::perms::all);
         return true;
       },
       "other accounts may write to it"},
      {"another account's directory",
       [](const std::string& dir, const std::string&) {
         // Only root can give a directory away; others skip this case.
         if (::geteuid() != 0) return false;
         fs::create_directory(dir);
         return ::chown(dir.c_str(), 65534, 65534) == 0;
       },
       "it belongs to another account"},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir root;
    // "amy" has only allowed characters, so the planted path is the very one the claim would use.
    // A new root for each case keeps the plants apart.
    const std::string dir = root.path() + "/amy", elsewhere = root.path() + "/elsewhere";
    if (!c.plant(dir, elsewhere)) continue;
    std::unique_ptr<PrivateDir> claimed;
    const host::Status s = PrivateDir::claim(root.path(), "amy", claimed);
    EXPECT_FALSE(s);
    EXPECT_EQ(claimed, nullptr);
    EXPECT_NE(s.message().find(c.reason), std::string::npos) << s.message();
    // Looking through a planted link reaches the same file as the next check. The next one looks
    // at the target directly, so it would hold even if the link had been replaced.
    EXPECT_FALSE(fs::exists(dir + "/.in-use"));
    EXPECT_FALSE(fs::exists(elsewhere + "/.in-use"));
  }
}

}  // namespace
