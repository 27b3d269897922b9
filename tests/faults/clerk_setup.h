#pragma once
// How the fault tests run a clerk's form: with the invoice logic, as a running program has it,
// and real sleeping (a retry loop waits for the other processes).

#include "app/clerk/clerk.h"
#include "host/session.h"

namespace faults {

// `wrap`, when given, wraps the session's stores before any cursor is open.
inline clerk::ClerkSetup runningClerk(const host::Session::StoreWrapper& wrap = {}) {
  clerk::ClerkSetup setup = clerk::ClerkSetup::withLogic();
  setup.sleep = clerk::ClerkEnv::Sleep::kReal;
  if (wrap) setup.beforeForm = [wrap](host::Session& s) { s.wrapStores(wrap); };
  return setup;
}

}  // namespace faults
