#include "entity/commit_summary.h"
#include "entity/entity_lock.h"
#include "entity/history.h"
#include "entity/transactions.h"
#include "host/form/ui_object.h"
#include "host/transaction.h"
#include "shell/codes.h"

namespace entity {

using namespace host::form;
using namespace shell;

namespace {

// The store's commits go without a flush of their own while it lives. A store that cannot do
// without the flush ignores it, and one that fails to switch simply flushes.
class UnflushedCommits {
 public:
  explicit UnflushedCommits(host::TableStore& store) : store_(store) {
    (void)store_.setCommitsDurable(false);
  }
  ~UnflushedCommits() { (void)store_.setCommitsDurable(true); }
  UnflushedCommits(const UnflushedCommits&) = delete;
  UnflushedCommits& operator=(const UnflushedCommits&) = delete;

 private:
  host::TableStore& store_;
};

}  // namespace

bool doCommitTransaction(InvoiceForm& invoice) {
  Form& form = invoice.form();
  if (!invoice.isEdit()) {
    form.errorLog(UserError + UserErrorMessage, "Not in edit mode");
    return false;
  }
  UIObject& InvoiceNumber = invoice.object("InvoiceNumber");
  const bool modified = invoice.active().recordStatus("Modified");
  const bool touched = invoice.active().touched();
  if (modified || touched) {
    if (!invoice.active().action(DataPostRecord)) return false;
  }
  // A new invoice never posted has nothing to commit.
  if (InvoiceNumber.recordStatus("New")) return true;
  if (!isEntityLocked(invoice)) return true;
  data::InvoiceReading read;
  if (form.msgQuestion("Confirmation", "Commit these invoice changes?",
                       describeChanges(invoice, &read)) != "Yes")
    return false;
  // The record locks go before the entity lock, so the records are free when it goes.
  if (invoice.active().locked()) {
    if (!invoice.active().action(DataUnlockRecord)) return false;
  }
  if (!invoice.object("Master").focus() && InvoiceNumber.locked()) {
    if (!InvoiceNumber.action(DataUnlockRecord)) return false;
  }
  // The changes the entry lists were each posted already; the entry is one transaction of
  // its own, written while the lock is still held. The lock record goes after it and outside
  // it: deleted inside, it would read as free to other clerks (its record lock ends with the
  // delete) while it still stands until the commit. A crash between the two leaves a stale
  // lock, whose takeover records the invoice as it stands, which is what the entry says.
  //
  // Nor need the entry wait for a flush of its own: the changes it lists are on the disk
  // already, and the store's log is written in order, so a power loss that takes the entry
  // takes the lock record's delete after it too, and the stale lock's takeover then records
  // the invoice as it stands.
  {
    const UnflushedCommits unflushed(form.session().sharedStore());
    host::Transaction entry(form.session(), host::Transaction::Tables::kShared);
    if (!entry.begin() || !recordHistory(invoice, HistoryStep::kCommit, &read) || !entry.commit())
      return invoice.fatalError();
  }
  return invoice.active().action(UserAction + UserUnlockEntity);
}

void CommitButton::pushButton(Event&) {
  const bool edit = invoice_.isEdit();
  const bool locked = isEntityLocked(invoice_);
  if (edit && !locked) {
    // Shown as a warning without failing the button's event.
    invoice_.form().errorLog(UserError + UserErrorWarning, "No invoice modified for commit");
    return;
  }
  // A failure has been reported through the failed action already.
  (void)invoice_.active().action(UserAction + UserCommitTransaction);
}

}  // namespace entity
