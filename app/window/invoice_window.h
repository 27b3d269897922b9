#pragma once
// The invoice form's window: the form widget, the menus (each command goes through the form's
// editor), and the status line with the host's message, the mode, the record shown and the
// clerk's name. Its close button is the form's close request.

#include <QMainWindow>

#include "app/window/form_widget.h"
#include "app/window/holder_probe.h"
#include "app/window/printed_invoice.h"

class QAction;
class QLabel;
class QScrollArea;
class QTimer;

namespace app::window {

class FormSession;
class QtDialogs;

class InvoiceWindow final : public QMainWindow {
 public:
  // `session` and `dialogs` must outlive the window; the window makes itself the dialogs'
  // parent and shows their status texts.
  InvoiceWindow(FormSession& session, QtDialogs& dialogs);
  ~InvoiceWindow() override;

  FormWidget& formWidget() { return *formWidget_; }
  // The mode, record and user parts of the status line, as shown.
  QString modeText() const;
  QString recordText() const;
  QString messageText() const;
  // Who holds the invoice shown ("Held by bob", "Held by you", ""), and whether a filter is
  // on ("Filtered", ""), as shown.
  QString holderText() const;
  QString filterText() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenus();
  void updateStatus();
  void zoomBy(double factor);
  // The window's size for the form at its zoom, no larger than the screen it is on (the page
  // then scrolls), and never so narrow that the status line's parts are cut; kept on the
  // screen.
  void fitToScreen();
  // Record > Filter... (kSet, asking for the pattern) and Remove filter (kRemove), on the
  // focused field's object.
  enum class FilterChange { kSet, kRemove };
  void filter(FilterChange change);
  // Record > History...: the invoice shown's history in a dialog of its own.
  void showHistory();
  // The invoice shown, or a message box saying why there is none to print.
  bool readInvoice(PrintedInvoice& invoice);
  void print();
  void exportPdf();

  FormSession& session_;
  QtDialogs& dialogs_;
  QScrollArea* page_;       // the window's central widget; scrolls the form when it does not fit
  FormWidget* formWidget_;  // owned by page_
  HolderProbe holder_;
  QLabel* message_;
  QLabel* heldBy_;
  QLabel* filtered_;
  QLabel* mode_;
  QLabel* record_;
  QLabel* user_;
  QTimer* refresh_;
  QAction* filterAction_ = nullptr;
};

}  // namespace app::window
