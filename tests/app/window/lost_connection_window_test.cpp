// The window of a clerk whose server connection is ended while an invoice is held (as when the
// server restarts): the close button still closes it, saying once that the changes cannot be
// saved, and asking nothing.

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/admin.h"
#include "app/window/form_session.h"
#include "app/window/invoice_window.h"
#include "app/window/qt_dialogs.h"
#include "host/form/editor.h"
#include "host/session.h"
#include "tests/app/window/window_fixture.h"
#include "tests/support/assert_ok.h"
#include "tests/support/server_database.h"
#include "tests/support/temp_dir.h"

namespace {

using windowtest::ModalAnswerer;
using windowtest::SeenDialog;

host::Date today() { return *host::Date::fromYmd(2026, 12, 22); }

// Creates the tables, then opens a short-lived session as "demo" to add the invoices. Each step
// runs only if the one before it succeeded, so `s` ends up holding the first failure, which is
// thrown. The session ends with the inner block, before the test opens the clerk's own.
void installDemoTables(const testsupport::ServerDatabase& database) {
  host::Status s = app::installTables(database.location(), 1);
  if (s) {
    const host::StatusOr<std::unique_ptr<host::Session>> installer =
        host::Session::open(database.location(), "", "demo");
    s = installer.status();
    if (s) s = app::addDemoInvoices(**installer, today());
  }
  if (!s) throw std::runtime_error(s.message());
}

TEST(LostConnectionWindowTest, TheCloseButtonClosesTheWindowSayingOnceThatTheChangesAreLost) {
  testsupport::ServerDatabase database;
  installDemoTables(database);
  testsupport::TempDir dir;
  app::window::QtDialogs dialogs;
  ModalAnswerer answerer{[](const SeenDialog&) { return QString("OK"); }};
  const app::window::SessionOptions options{
      "",      database.location().text + " user=alice",        dir.sub("private"),
      "alice", host::form::RegionalSettings::fixedForScripts(), today()};
  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<app::window::FormSession> session,
                       app::window::FormSession::open(options, dialogs));
  app::window::InvoiceWindow window(*session, dialogs);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  app::window::FormWidget& widget = window.formWidget();
  widget.setFocus();

  // F9 starts editing and the typed letter makes a change. The two asserts that follow fix the
  // starting point: the master record is locked and no dialog has appeared, so whatever is seen
  // later comes from ending the connection and closing.
  QTest::keyClick(&widget, Qt::Key_F9);
  QTest::keyClicks(&widget, "X");
  ASSERT_TRUE(session->editor().locked(*session->form().find("Master")));
  ASSERT_TRUE(answerer.seen().empty());

  // The second argument makes the server wait up to 10000 ms for the backend to be gone, so
  // close() meets a connection that has already ended.
  database.execAsAdmin(
      "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE usename = 'alice' "
      "AND datname = current_database()");
  EXPECT_TRUE(window.close());
  EXPECT_TRUE(session->isClosed());
  // A question about the changes would be recorded as well and make this 2.
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].title.toStdString(), "Warning");
  EXPECT_TRUE(answerer.seen()[0].text.contains(
      "The connection to the invoice store was lost: the changes to this invoice cannot be "
      "saved."))
      << answerer.seen()[0].text.toStdString();
}

}  // namespace
