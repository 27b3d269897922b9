#pragma once
// How the benchmarks run a clerk's form: as the window opens it, with the form's logic, the
// real clock and sleeping, and every question answered "Yes" (answer() changes it); only the
// latest message is kept, so that a step that did not do what it should can say why. The form
// starts in edit mode (F9) unless told, and is closed at the end as the window closes it, so
// that the logic ends its edit mode and releases its locks.

#include "app/clerk/clerk.h"

namespace bench {

inline clerk::ClerkSetup clerkSetup(
    clerk::ClerkSetup::Start start = clerk::ClerkSetup::Start::kEdit) {
  clerk::ClerkSetup setup = clerk::ClerkSetup::withLogic();
  setup.start = start;
  setup.role = clerk::ClerkSetup::Role::kAsGiven;
  setup.today = std::nullopt;
  setup.sleep = clerk::ClerkEnv::Sleep::kReal;
  setup.keep = clerk::ClerkDialogs::Keep::kLastMessage;
  setup.answer = "Yes";
  setup.end = clerk::ClerkSetup::End::kClose;
  return setup;
}

}  // namespace bench
