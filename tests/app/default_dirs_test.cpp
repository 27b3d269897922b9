// The directories used when nothing else is said follow the XDG rules: an absolute XDG value
// is used, a relative one ignored; without HOME the account's home comes from the password
// database, never the working directory.

#include "app/default_dirs.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DefaultDirsTest, FollowTheXdgRulesAndTheAccountsHome) {
  const passwd* account = ::getpwuid(::geteuid());
  ASSERT_NE(account, nullptr);
  const std::string accountHome = account->pw_dir;
  struct Case {
    std::optional<std::string> xdgData, xdgState, home;
    std::string data, privateRoot;
  };
  const std::vector<Case> cases = {
      {"/x/data", "/x/state", "/h", "/x/data/invoiceform/shared", "/x/state/invoiceform/private"},
      {"rel/data", "rel/state", "/h", "/h/.local/share/invoiceform/shared",
       "/h/.local/state/invoiceform/private"},
      {std::nullopt, std::nullopt, "/h", "/h/.local/share/invoiceform/shared",
       "/h/.local/state/invoiceform/private"},
      {std::nullopt, std::nullopt, std::nullopt, accountHome + "/.local/share/invoiceform/shared",
       accountHome + "/.local/state/invoiceform/private"},
      {"", "", "relative/home", accountHome + "/.local/share/invoiceform/shared",
       accountHome + "/.local/state/invoiceform/private"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const ScopedEnv data("XDG_DATA_HOME", c.xdgData), state("XDG_STATE_HOME", c.xdgState),
        home("HOME", c.home);
    EXPECT_EQ(app::defaultDataDir(), c.data);
    EXPECT_EQ(app::defaultPrivateRoot(), c.privateRoot);
  }
}

}  // namespace
