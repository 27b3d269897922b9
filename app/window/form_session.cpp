#include "app/window/form_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>

#include "app/clerk/clerk_env.h"
#include "app/default_dirs.h"
#include "app/logic/install_logic.h"

namespace app::window {

namespace {

// The clerk's clock and sleeping, under the name the clerk chose. A pause (the wait for the
// counter, every 200 ms) keeps the window painted, but takes no input: the clerk's keys wait
// for the form.
class WindowEnv final : public clerk::ClerkEnv {
 public:
  WindowEnv(std::string user, std::optional<host::Date> today)
      : clerk::ClerkEnv(std::move(user), today, Sleep::kReal) {}
  void sleepMs(int milliseconds) override {
    if (!QCoreApplication::instance()) return system().sleepMs(milliseconds);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents,
                                      static_cast<int>(milliseconds - timer.elapsed()));
      system().sleepMs(5);
    }
  }
};

}  // namespace

std::string defaultPrivateRoot() { return app::defaultPrivateRoot(); }

std::string defaultDataDir() { return app::defaultDataDir(); }

FormSession::~FormSession() = default;

host::StatusOr<std::unique_ptr<FormSession>> FormSession::open(const SessionOptions& options,
                                                               host::form::Dialogs& dialogs) {
  std::unique_ptr<FormSession> s(new FormSession());
  const host::StoreLocation shared = options.store
                                         ? host::StoreLocation::server(*options.store)
                                         : host::StoreLocation::directory(options.dataDir);
  HOST_ASSIGN_OR_RETURN(
      s->clerk_, clerk::ClerkForm::openSession(shared, options.privateRoot, options.user, {}));
  // The name other clerks are shown: on a server, the role it authenticated.
  s->user_ = s->clerk_->session().userName();
  auto env = std::make_unique<WindowEnv>(s->user_, options.today);
  env->setClock(options.clock);
  s->env_ = std::move(env);
  clerk::FormOptions form;
  form.installLogic = app::logic::installInvoiceLogic;
  form.settings = options.settings;
  HOST_RETURN_IF_ERROR(s->clerk_->openForm(*s->env_, dialogs, form));
  return s;
}

bool FormSession::requestClose() {
  if (closed_) return true;
  if (!clerk_->close()) return false;
  closed_ = true;
  return true;
}

}  // namespace app::window
