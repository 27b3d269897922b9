#include "app/window/form_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>

#include "app/default_dirs.h"
#include "app/logic/install_logic.h"
#include "layout/invoice_layout.h"

namespace app::window {

namespace {

// The system's clock under the name the clerk chose. A pause (the wait for the counter, every
// 200 ms) keeps the window painted, but takes no input: the clerk's keys wait for the form.
class NamedUserEnv final : public host::Env {
 public:
  NamedUserEnv(std::string user, std::optional<host::Date> today, std::unique_ptr<host::Env> system)
      : user_(std::move(user)), today_(today), system_(std::move(system)) {}
  std::string userName() const override { return user_; }
  host::Date today() const override { return today_ ? *today_ : system_->today(); }
  void sleepMs(int milliseconds) override {
    if (!QCoreApplication::instance()) return system_->sleepMs(milliseconds);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents,
                                      static_cast<int>(milliseconds - timer.elapsed()));
      system_->sleepMs(5);
    }
  }

 private:
  std::string user_;
  std::optional<host::Date> today_;
  std::unique_ptr<host::Env> system_;
};

}  // namespace

std::string defaultPrivateRoot() { return app::defaultPrivateRoot(); }

std::string defaultDataDir() { return app::defaultDataDir(); }

FormSession::~FormSession() {
  // The form's cursors go before the session they use.
  form_.reset();
  session_.reset();
}

host::Status FormSession::open(const SessionOptions& options, host::form::Dialogs& dialogs,
                               std::unique_ptr<FormSession>& out) {
  std::unique_ptr<FormSession> s(new FormSession());
  const host::StoreLocation shared = options.store
                                         ? host::StoreLocation::server(*options.store)
                                         : host::StoreLocation::directory(options.dataDir);
  HOST_RETURN_IF_ERROR(host::Session::open(shared, options.privateRoot, options.user, s->session_));
  // The name other clerks are shown: on a server, the role it authenticated.
  s->user_ = s->session_->userName();
  s->env_ = std::make_unique<NamedUserEnv>(s->user_, options.today, host::makeSystemEnv());
  s->form_ = std::make_unique<host::form::Form>(layout::invoiceFormSpec(), *s->session_, *s->env_,
                                                dialogs);
  invoiceform::installInvoiceLogic(*s->form_);
  HOST_RETURN_IF_ERROR(s->form_->open(options.settings));
  out = std::move(s);
  return host::Status::ok();
}

bool FormSession::requestClose() {
  if (closed_) return true;
  if (!form_->close()) return false;
  closed_ = true;
  return true;
}

}  // namespace app::window
