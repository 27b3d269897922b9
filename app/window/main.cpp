// invoiceform: the invoice entry form in a window.

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <iostream>

#include "app/exit_codes.h"
#include "app/window/form_session.h"
#include "app/window/invoice_printer.h"
#include "app/window/invoice_window.h"
#include "app/window/printed_dialogs.h"
#include "app/window/printed_invoice.h"
#include "app/window/qt_dialogs.h"
#include "app/window/screenshot.h"
#include "app/window/window_options.h"

namespace {

using namespace app::window;

// The values are matched to SessionOptions by position, so their order here must follow its
// members. The regional settings come from the system locale, not from the command line.
SessionOptions sessionOptions(const WindowOptions& options) {
  return {options.dataDir,
          options.store,
          options.privateRoot,
          options.user,
          host::form::RegionalSettings::fromSystemLocale(),
          options.today};
}

int openFailed(const host::Status& s) {
  std::cerr << "invoiceform: " << s.message() << '\n';
  return app::kExitStore;
}

// A printout's picture at about the size the form is drawn.
constexpr int kPrintoutDpi = 72;

// Opens a session without a window, draws the form or its printout and writes it as a PNG. The
// dialogs are declared before the session, which uses them, so they are destroyed after it. Once
// the session is open, both ways out call requestClose().
int screenshot(const WindowOptions& options) {
  PrintedDialogs dialogs(std::cerr);
  host::StatusOr<std::unique_ptr<FormSession>> opened =
      FormSession::open(sessionOptions(options), dialogs);
  if (!opened) return openFailed(opened.status());
  const std::unique_ptr<FormSession> session = std::move(opened).value();
  QImage image;
  if (options.screenshotOf == ScreenshotOf::kPrintout) {
    const host::StatusOr<PrintedInvoice> invoice = readShownInvoice(session->form());
    if (!invoice) {
      session->requestClose();
      std::cerr << "invoiceform: " << invoice.status().message() << '\n';
      return app::kExitProblems;
    }
    // Only the first page becomes the picture, so an invoice running to three pages shows page
    // one. front() needs at least one page in the list.
    image = renderInvoicePages(*invoice, kPrintoutDpi).front();
  } else {
    image = renderPage(session->form());
  }
  // The result is kept so that the session is closed whether or not the file could be written; the
  // image no longer needs the form by then.
  const bool saved = image.save(QString::fromStdString(options.screenshot), "PNG");
  session->requestClose();
  if (!saved) {
    std::cerr << "invoiceform: cannot write " << options.screenshot << '\n';
    return app::kExitProblems;
  }
  return app::kExitOk;
}

// The order of the locals matters: the window refers to the session and the dialogs, so it is
// declared last and destroyed first.
int showWindow(QApplication& application, const WindowOptions& options) {
  QtDialogs dialogs;
  host::StatusOr<std::unique_ptr<FormSession>> opened =
      FormSession::open(sessionOptions(options), dialogs);
  if (!opened) return openFailed(opened.status());
  const std::unique_ptr<FormSession> session = std::move(opened).value();
  InvoiceWindow window(*session, dialogs);
  window.show();
  if (options.quitAfterMs) {
    // The window is the timer's context, so the call is dropped if the window is gone by then.
    // close() passes through closeEvent(), which can refuse; exit() then ends the event loop with
    // kExitProblems, so a timed run does not hang. A delay of 0 still counts as set and fires once
    // the loop runs.
    QTimer::singleShot(*options.quitAfterMs, &window, [&] {
      if (!window.close()) application.exit(app::kExitProblems);
    });
  }
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  const std::optional<WindowOptions> options = parseWindowOptions(argc, argv, exitCode);
  // Without options the run ends here, with whatever code parseWindowOptions() left in exitCode,
  // or 0 if it left it alone.
  if (!options) return exitCode;
  // A screenshot needs no screen: without one, Qt draws offscreen.
  const bool noDisplay =
      !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM");
  // This has to come before the QApplication is constructed, because Qt chooses its platform
  // plugin there.
  if (!options->screenshot.empty() && noDisplay) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt would abort on finding no display; say what is missing instead.
  if (options->screenshot.empty() && noDisplay) {
    std::cerr << "invoiceform: the window needs a display, and neither DISPLAY nor "
                 "WAYLAND_DISPLAY is set. Without one, `make run` in the source tree plays the "
                 "headless demo (invoicectl run app/window/demo.script) instead.\n";
    return app::kExitUsage;
  }
  QApplication application(argc, argv);
  if (!options->screenshot.empty()) return screenshot(*options);
  return showWindow(application, *options);
}
