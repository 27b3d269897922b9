/*
 * Brings up one clerk in stages, session, form, then edit mode, stopping where the setup's start
 * says and throwing when a stage fails. The environment and dialogs are declared before the form's
 * holder, so they are destroyed after it, as the form's references to them require.
 */
#include "app/clerk/clerk.h"

#include <stdexcept>

#include "app/logic/install_logic.h"
#include "host/form/host_constants.h"

namespace clerk {

Clerk::Clerk(const host::StoreLocation& shared, const std::string& privateRoot,
             const std::string& user, const ClerkSetup& setup)
    : env_(user, setup.today, setup.sleep), dialogs_(setup.keep), end_(setup.end) {
  dialogs_.setFallbackAnswer(setup.answer);
  env_.setClock(setup.clock);
  const host::StoreLocation where =
      setup.role == ClerkSetup::Role::kUsersOwn ? shared.asRole(user) : shared;
  host::StatusOr<std::unique_ptr<ClerkForm>> opened =
      ClerkForm::openSession(where, privateRoot, user, {});
  if (!opened) throw std::runtime_error(opened.status().message());
  clerk_ = std::move(opened).value();
  if (setup.beforeForm) setup.beforeForm(clerk_->session());
  if (setup.start == ClerkSetup::Start::kSessionOnly) return;
  FormOptions options;
  if (setup.logic == Logic::kInstalled) {
    options.installLogic = app::logic::installInvoiceLogic;
  } else {
    options.openEvent = FormOptions::OpenEvent::kNone;
  }
  if (host::Status s = clerk_->openForm(env_, dialogs_, options); !s)
    throw std::runtime_error(s.message());
  if (setup.start != ClerkSetup::Start::kEdit) return;
  key(host::form::VK_F9);
  // A key press returns no result, so the mode is checked here. Throwing skips ~Clerk, so even a
  // kClose setup then ends without close().
  if (!form().isEdit()) throw std::runtime_error("the form did not enter edit mode");
}

Clerk::Clerk(const std::string& sharedDir, const std::string& privateRoot, const std::string& user,
             const ClerkSetup& setup)
    : Clerk(host::StoreLocation::directory(sharedDir), privateRoot, user, setup) {}

Clerk::~Clerk() {
  if (end_ == ClerkSetup::End::kClose && clerk_->hasForm()) clerk_->close();
}

// Each call empties the whole list, matching or not: after "stop Error: a" and "info Warning: b",
// asking for the first gives true, and then asking for the second gives false.
bool Clerk::sawDialog(const std::string& prefix) {
  bool seen = false;
  for (const std::string& d : dialogs_.shown) seen = seen || d.rfind(prefix, 0) == 0;
  dialogs_.shown.clear();
  return seen;
}

}  // namespace clerk
