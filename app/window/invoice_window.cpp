#include "app/window/invoice_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "app/store_schema.h"
#include "app/version.h"
#include "app/window/form_session.h"
#include "app/window/history_dialog.h"
#include "app/window/invoice_printer.h"
#include "app/window/qt_dialogs.h"
#include "app/window/record_position.h"
#include "entity/free_notice.h"
#include "host/form/host_constants.h"

namespace app::window {

namespace {

using namespace host::form;

// Other clerks' posted changes show within this time without a key being pressed.
constexpr int kRefreshMs = 1000;
constexpr double kZoomStep = 1.25;
constexpr double kZoomMin = 0.5, kZoomMax = 4.0;
constexpr std::string_view kHeldPrefix = "Held by ";
// The status line keeps room for a message this long beside its other parts.
constexpr const char* kMessageRoom = "Browse mode: press F9 to edit";
constexpr int kStatusSpacingPx = 8;
// Room for a window's title bar and borders where the window system has not said yet.
constexpr int kDecorationPx = 40;

struct MenuCommand {
  const char* text;  // after a tab: the key that does the same, shown only
  int actionId;
};

struct ButtonCommand {
  const char* text;
  const char* object;  // the button's name in the form
  Qt::Key key;         // with Alt; the first letter of the button's caption
};

}  // namespace

InvoiceWindow::InvoiceWindow(FormSession& session, QtDialogs& dialogs)
    : session_(session), dialogs_(dialogs), holder_(session.form()) {
  setWindowTitle(QStringLiteral("Invoice - %1").arg(QString::fromStdString(session.user())));
  page_ = new QScrollArea(this);
  // The keys are the form's: the scroll area never takes the focus.
  page_->setFocusPolicy(Qt::NoFocus);
  page_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  formWidget_ = new FormWidget(session.form(), page_);
  page_->setWidget(formWidget_);
  setCentralWidget(page_);
  message_ = new QLabel(this);
  mode_ = new QLabel(this);
  record_ = new QLabel(this);
  user_ = new QLabel(QString::fromStdString(session.user()), this);
  heldBy_ = new QLabel(this);
  filtered_ = new QLabel(this);
  for (QLabel* part : {mode_, record_, user_, heldBy_, filtered_})
    part->setContentsMargins(8, 0, 8, 0);
  statusBar()->addWidget(message_, 1);
  statusBar()->addPermanentWidget(heldBy_);
  statusBar()->addPermanentWidget(filtered_);
  statusBar()->addPermanentWidget(mode_);
  statusBar()->addPermanentWidget(record_);
  statusBar()->addPermanentWidget(user_);
  statusBar()->setSizeGripEnabled(false);
  // A long message is cut rather than widening the window; the window leaves room for one.
  message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  buildMenus();

  dialogs_.setParent(this);
  // Who holds the invoice has its own part of the status line, kept true on every update;
  // the notice of it is not left standing among the messages. The offer of a notice when it is
  // free is a message of its own.
  auto showMessage = [this](const std::string& text) {
    const bool offer = entity::isFreeNoticeOffer(text);
    const bool holderOnly = text.starts_with(kHeldPrefix) && !offer;
    message_->setText(holderOnly ? QString() : QString::fromStdString(text));
    // The offer names the holder itself: the holder's part makes room for it meanwhile.
    heldBy_->setVisible(!offer);
  };
  dialogs_.setStatusListener(showMessage);
  showMessage(dialogs_.statusLine());
  // A message is about the input that gave it: the next one takes it away.
  formWidget_->setBeforeInput([this] {
    message_->clear();
    heldBy_->setVisible(true);
  });
  formWidget_->setAfterInput([this] { updateStatus(); });
  updateStatus();

  // Opens where the design places it, the form area at its designed size.
  const TwipScale desktop = TwipScale::forDpi(logicalDpiX(), 1.0);
  const FormSpec& spec = session.form().spec();
  move(desktop.px(spec.windowX), desktop.px(spec.windowY));
  fitToScreen();
  formWidget_->setFocus();

  refresh_ = new QTimer(this);
  connect(refresh_, &QTimer::timeout, this, [this] { formWidget_->refreshFromStore(); });
  refresh_->start(kRefreshMs);
}

InvoiceWindow::~InvoiceWindow() {
  dialogs_.setStatusListener({});
  dialogs_.setParent(nullptr);
}

void InvoiceWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(tr("&Print..."), this, [this] { print(); });
  file->addAction(tr("&Export PDF..."), this, [this] { exportPdf(); });
  file->addSeparator();
  file->addAction(tr("&Close"), this, [this] { close(); });

  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  edit->addAction(tr("&Edit data\tF9"), this, [this] { formWidget_->menuCommand(DataToggleEdit); });

  // Alt+R is Rollback's, so the Record menu opens with Alt+O.
  QMenu* record = menuBar()->addMenu(tr("Rec&ord"));
  const MenuCommand commands[] = {
      {"&Insert\tIns", DataInsertRecord},
      {"&Delete\tCtrl+Del", DataDeleteRecord},
      {"&Post", DataPostRecord},
      {"&Cancel changes", DataCancelRecord},
      {"", 0},
      {"&First", DataBegin},
      {"P&rior", DataPriorRecord},
      {"&Next", DataNextRecord},
      {"&Last", DataEnd},
      {"", 0},
      {"&Search...\tCtrl+F", DataSearch},
  };
  for (const MenuCommand& c : commands) {
    if (c.actionId == 0) {
      record->addSeparator();
      continue;
    }
    const int id = c.actionId;
    record->addAction(tr(c.text), this, [this, id] { formWidget_->menuCommand(id); });
  }
  record->addSeparator();
  // Checked while a filter is on.
  filterAction_ = record->addAction(tr("Fil&ter..."), this, [this] { filter(FilterChange::kSet); });
  filterAction_->setCheckable(true);
  record->addAction(tr("Re&move filter"), this, [this] { filter(FilterChange::kRemove); });
  record->addSeparator();
  record->addAction(tr("&History..."), this, [this] { showHistory(); });

  // The form's buttons, as the keys their captions underline press them.
  QMenu* invoice = menuBar()->addMenu(tr("&Invoice"));
  const ButtonCommand buttons[] = {
      {"&Commit", "CommitButton", Qt::Key_C},
      {"&Rollback", "RollBackButton", Qt::Key_R},
      {"&Delete", "DeleteButton", Qt::Key_D},
  };
  for (const ButtonCommand& b : buttons) {
    host::form::UIObject* button = session_.form().find(b.object);
    if (!button) continue;
    QAction* a =
        invoice->addAction(tr(b.text), this, [this, button] { formWidget_->pressButton(*button); });
    a->setShortcut(QKeySequence(Qt::ALT | b.key));
  }

  QMenu* view = menuBar()->addMenu(tr("&View"));
  QAction* in = view->addAction(tr("Zoom &in"), this, [this] { zoomBy(kZoomStep); });
  in->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  QAction* out = view->addAction(tr("Zoom &out"), this, [this] { zoomBy(1 / kZoomStep); });
  out->setShortcut(QKeySequence::ZoomOut);
  QAction* actual = view->addAction(tr("&Actual size"), this, [this] { zoomBy(0); });
  actual->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&About invoiceform"), this, [this] {
    int version = 0;
    std::string why;
    host::Session& session = session_.form().session();
    const host::Status s = app::storeSchemaVersion(session.sharedStore(), version, why);
    const QString schema =
        !s             ? QString::fromStdString(s.message())
        : version == 0 ? tr("matches no schema version: %1").arg(QString::fromStdString(why))
                       : QString::number(version);
    QMessageBox::about(
        this, tr("About invoiceform"),
        tr("invoiceform %1\nStore schema version: %2 (this program's: %3)\nStore: %4")
            .arg(app::kProgramVersion, schema)
            .arg(app::kStoreSchemaVersion)
            .arg(QString::fromStdString(session.sharedStore().location())));
  });
  // A menu closed with Esc leaves the menu bar holding the keyboard; the clerk's next keys
  // belong to the form.
  for (QMenu* menu : {file, edit, record, invoice, view, help}) {
    connect(menu, &QMenu::aboutToHide, this, [this] {
      QTimer::singleShot(0, this, [this] {
        if (!QApplication::activePopupWidget() && menuBar()->hasFocus()) formWidget_->setFocus();
      });
    });
  }
}

// A filter on the object of the focused field: only the records whose field, as shown,
// matches the pattern the clerk types (".." any run of characters, "@" any one).
void InvoiceWindow::filter(FilterChange change) {
  host::form::Form& form = session_.form();
  host::form::UIObject* field = form.focused();
  if (!field || !form.editor()) return;
  std::optional<std::string> pattern;
  if (change == FilterChange::kSet) {
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, tr("Filter"),
        tr("Show only the records whose %1 matches (.. any characters, @ any one):")
            .arg(QString::fromStdString(field->name())),
        QLineEdit::Normal, QString(), &ok);
    if (!ok) return;
    pattern = text.toStdString();
  }
  // With the master's filter gone, the clerk stays on the invoice shown rather than being
  // taken to the first.
  host::form::DataView* master = form.editor()->master();
  std::optional<host::RowId> shown;
  if (change == FilterChange::kRemove && master && form.editor()->viewOf(*field) == master &&
      master->stored())
    shown = master->cursor().recordId();
  if (form.editor()->filter(*field, pattern) && shown && master->cursor().recordId() != shown) {
    if (host::Status moved = master->moveToRecord(*shown); moved) form.editor()->refresh();
  }
  formWidget_->refreshFromStore();
  updateStatus();
}

void InvoiceWindow::showHistory() {
  host::form::Form& form = session_.form();
  host::form::UIObject* number = form.find("InvoiceNumber");
  const QString invoice = number ? QString::fromStdString(number->value().toString()) : QString();
  // Reading the history is no event of the form: whatever the store pushed stays out of it.
  const host::ErrorStackMark mark(form.session().errors());
  auto* dialog = new HistoryDialog(this, invoice, invoiceHistoryText(form));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

bool InvoiceWindow::readInvoice(PrintedInvoice& invoice) {
  host::StatusOr<PrintedInvoice> read = readShownInvoice(session_.form());
  if (!read) {
    QMessageBox::warning(this, tr("Print"), QString::fromStdString(read.status().message()));
    return false;
  }
  invoice = std::move(read).value();
  return true;
}

void InvoiceWindow::print() {
  PrintedInvoice invoice;
  if (!readInvoice(invoice)) return;
  QPrinter printer;
  printer.setDocName(QStringLiteral("Invoice %1").arg(QString::fromStdString(invoice.number)));
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!printInvoice(printer, invoice))
    QMessageBox::warning(this, tr("Print"), tr("The invoice could not be printed."));
}

void InvoiceWindow::exportPdf() {
  PrintedInvoice invoice;
  if (!readInvoice(invoice)) return;
  const QString path = QFileDialog::getSaveFileName(
      this, tr("Export PDF"),
      QStringLiteral("invoice-%1.pdf").arg(QString::fromStdString(invoice.number)),
      tr("PDF files (*.pdf)"));
  if (path.isEmpty()) return;
  if (!exportInvoicePdf(invoice, path))
    QMessageBox::warning(this, tr("Export PDF"), tr("%1 could not be written.").arg(path));
}

void InvoiceWindow::zoomBy(double factor) {
  const double zoom =
      factor == 0 ? 1.0 : std::clamp(formWidget_->zoom() * factor, kZoomMin, kZoomMax);
  formWidget_->setZoom(zoom);
  fitToScreen();
}

void InvoiceWindow::fitToScreen() {
  const int frame = 2 * page_->frameWidth();
  int statusWidth = message_->fontMetrics().horizontalAdvance(QString(kMessageRoom));
  for (QLabel* part : {heldBy_, filtered_, mode_, record_, user_})
    statusWidth += part->sizeHint().width() + kStatusSpacingPx;
  QSize wanted(std::max(formWidget_->width() + frame, statusWidth),
               formWidget_->height() + frame + menuBar()->sizeHint().height() +
                   statusBar()->sizeHint().height());
  QScreen* on = screen();
  if (!on) return resize(wanted);
  const QRect available = on->availableGeometry();
  // The title bar and borders lie outside the size given; leave room for them.
  const QSize decoration = frameGeometry().size() - geometry().size();
  const QSize room = available.size() - decoration.expandedTo(QSize(kDecorationPx, kDecorationPx));
  resize(wanted.boundedTo(room));
  QRect placed = frameGeometry();
  placed.moveRight(std::min(placed.right(), available.right()));
  placed.moveBottom(std::min(placed.bottom(), available.bottom()));
  placed.moveLeft(std::max(placed.left(), available.left()));
  placed.moveTop(std::max(placed.top(), available.top()));
  move(placed.topLeft());
}

void InvoiceWindow::updateStatus() {
  if (session_.isClosed()) return;
  mode_->setText(session_.form().isEdit() ? tr("Edit") : tr("Browse"));
  record_->setText(QString::fromStdString(describe(recordPosition(session_.editor()))));
  heldBy_->setText(QString::fromStdString(holder_.describeHolder()));
  host::form::Editor& editor = session_.editor();
  const bool filtered = (editor.master() && editor.master()->hasFilter()) ||
                        (editor.detail() && editor.detail()->hasFilter());
  filtered_->setText(filtered ? tr("Filtered") : QString());
  if (filterAction_) filterAction_->setChecked(filtered);
}

QString InvoiceWindow::modeText() const { return mode_->text(); }
QString InvoiceWindow::recordText() const { return record_->text(); }
QString InvoiceWindow::messageText() const { return message_->text(); }
QString InvoiceWindow::holderText() const { return heldBy_->text(); }
bool InvoiceWindow::messageShownWhole() const {
  return message_->fontMetrics().horizontalAdvance(message_->text()) <=
         message_->contentsRect().width();
}
QString InvoiceWindow::filterText() const { return filtered_->text(); }

void InvoiceWindow::closeEvent(QCloseEvent* event) {
  // A close while an input is handled (a dialog of it open) would pull the form away under it.
  if (formWidget_->isBusy() || !session_.requestClose()) {
    event->ignore();
    updateStatus();
    formWidget_->update();
    return;
  }
  refresh_->stop();
  event->accept();
}

}  // namespace app::window
