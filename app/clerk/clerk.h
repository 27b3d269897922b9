#pragma once
// A clerk as tests and benchmarks run one in-process: the clerk's own clock and dialogs, a
// session on the shared tables, and the clerk's invoice form on it. Setting up throws
// std::runtime_error when the session or the form does not open, since a test or a
// benchmark has nothing to do without them.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/clerk/clerk_dialogs.h"
#include "app/clerk/clerk_env.h"
#include "app/clerk/clerk_form.h"

namespace clerk {

enum class Logic { kNone, kInstalled };

struct ClerkSetup {
  // With the logic the form opens as the host opens it, with its open event; without, the
  // editor alone is opened.
  Logic logic = Logic::kNone;
  enum class Start {
    kBrowse,       // the form open, as it opens
    kEdit,         // the form open, then F9 into edit mode (throws if it stays in browse)
    kSessionOnly,  // no form: the caller builds its own on session(), env() and dialogs()
  };
  Start start = Start::kBrowse;
  // On a server: connect as the database role the user's name names, or as `shared` says.
  enum class Role { kUsersOwn, kAsGiven };
  Role role = Role::kUsersOwn;
  // Today as the form sees it: a fixed day unless told, so that what a test expects does not
  // change with the day it runs; unset, the system's date.
  std::optional<host::Date> today = host::Date::fromYmd(2026, 12, 22);
  // The clock and time zone as the form sees them: 14:02 UTC on that day unless told; unset,
  // the system's.
  std::optional<ClerkEnv::FixedClock> clock =
      ClerkEnv::FixedClock{std::chrono::sys_days(std::chrono::year(2026) / 12 / 22) +
                           std::chrono::hours(14) + std::chrono::minutes(2)};
  ClerkEnv::Sleep sleep = ClerkEnv::Sleep::kCounted;
  ClerkDialogs::Keep keep = ClerkDialogs::Keep::kAll;
  // The answer to every question when no answer is queued.
  std::string answer = "No";
  // What the end of the Clerk does with its form.
  enum class End {
    kCrash,  // ends it as a crash does: no close event, the entity locks' records stay
    kClose,  // closes it as the window does, so that the logic ends edit mode and unlocks
  };
  End end = End::kCrash;
  // Runs on the session before the form is built (to wrap its stores, say).
  std::function<void(host::Session&)> beforeForm;

  // The setups most tests ask for; the fields say the rest.
  static ClerkSetup withLogic() {
    ClerkSetup s;
    s.logic = Logic::kInstalled;
    return s;
  }
  static ClerkSetup sessionOnly() {
    ClerkSetup s;
    s.start = Start::kSessionOnly;
    return s;
  }
  // This setup with `run` as its beforeForm.
  ClerkSetup before(std::function<void(host::Session&)> run) const {
    ClerkSetup s = *this;
    s.beforeForm = std::move(run);
    return s;
  }
};

class Clerk {
 public:
  Clerk(const host::StoreLocation& shared, const std::string& privateRoot, const std::string& user,
        const ClerkSetup& setup = {});
  // The same on the embedded store in `sharedDir`.
  Clerk(const std::string& sharedDir, const std::string& privateRoot, const std::string& user,
        const ClerkSetup& setup = {});
  // Ends the form as ClerkSetup::end says.
  ~Clerk();
  Clerk(const Clerk&) = delete;
  Clerk& operator=(const Clerk&) = delete;

  ClerkEnv& env() { return env_; }
  ClerkDialogs& dialogs() { return dialogs_; }
  const ClerkDialogs& dialogs() const { return dialogs_; }
  host::Session& session() { return clerk_->session(); }
  // Require a form (every Start but kSessionOnly).
  host::form::Form& form() { return clerk_->form(); }
  host::form::Editor& editor() { return clerk_->editor(); }
  bool close() { return clerk_->close(); }

  // Input as a person gives it; see ClerkForm.
  host::form::UIObject& object(const std::string& path) { return clerk_->object(path); }
  void key(int vk, bool ctrl = false, bool shift = false) { clerk_->key(vk, ctrl, shift); }
  void type(const std::string& text) { clerk_->type(text); }
  void click(const std::string& path, std::optional<int> row = std::nullopt) {
    clerk_->click(path, row);
  }
  std::string shown(const std::string& path, std::optional<int> row = std::nullopt) {
    return clerk_->shown(path, row);
  }
  std::int64_t count(const std::string& table) { return clerk_->count(table); }

  // Whether a dialog whose line begins with `prefix` ("stop Error", "info Warning") was
  // shown since the last call; forgets what was shown.
  bool sawDialog(const std::string& prefix);

 private:
  ClerkEnv env_;
  ClerkDialogs dialogs_;
  ClerkSetup::End end_;
  std::unique_ptr<ClerkForm> clerk_;
};

}  // namespace clerk
