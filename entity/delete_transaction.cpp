#include "entity/entity_lock.h"
#include "entity/history.h"
#include "entity/transactions.h"
#include "host/form/ui_object.h"
#include "host/tcursor.h"
#include "host/transaction.h"
#include "shell/codes.h"

namespace entity {

using namespace host::form;
using namespace shell;

bool doDeleteTransaction(InvoiceForm& invoice) {
  Form& form = invoice.form();
  if (!invoice.isEdit()) {
    form.errorLog(UserError + UserErrorMessage, "Not in edit mode");
    return false;
  }
  UIObject& Master = invoice.object("Master");
  UIObject& InvoiceNumber = invoice.object("InvoiceNumber");
  if (Master.nrecords() == 0) {
    form.errorLog(UserError + UserErrorWarning, "No invoice to delete");
    return true;
  }
  // A new master record never posted: no question, no lock, no line items.
  if (Master.recordStatus("New")) return InvoiceNumber.action(DataDeleteRecord);

  if (form.msgQuestionDefaultingToNo("Confirmation", "Delete this entire invoice?") != "Yes")
    return false;
  if (!isEntityLocked(invoice)) {
    if (!invoice.active().action(UserAction + UserLockEntity)) return false;
  }
  if (!invoice.active().action(DataCancelRecord)) {
    form.errorLog(UserError, "Cannot cancel record changes before delete");
    return invoice.fatalError();
  }
  if (invoice.active().locked()) {
    if (!invoice.active().action(DataUnlockRecord)) return false;
  }
  if (!Master.focus()) {
    if (!invoice.active().action(FieldGroupForward)) return false;
    // No lock may be left on the master record, locked or not.
    if (!invoice.active().action(DataUnlockRecord)) return false;
  }

  // The line items, the master record and the lock record go in one transaction of the shared
  // tables: a failure or a crash part-way leaves the invoice whole, under the lock, to try
  // again.
  host::Transaction deletion(form.session(), host::Transaction::Tables::kShared);
  if (!deletion.begin()) return invoice.fatalError();
  if (!recordHistory(invoice, HistoryStep::kDelete)) return invoice.fatalError();
  // The cursor sees exactly this invoice's line items, also those a filter hides.
  host::TCursor TC(form.session());
  if (!attach(TC, invoice.object("Detail")) || !TC.dropGenFilter() || !TC.edit())
    return invoice.fatalError();
  while (!TC.isEmpty()) {
    if (!TC.deleteRecord()) return invoice.fatalError();
  }
  if (!TC.endEdit()) return invoice.fatalError();
  if (!InvoiceNumber.action(DataDeleteRecord)) return false;
  // The lock record goes in the same transaction: a crash never leaves the lock of an invoice
  // that is gone, and other clerks see the invoice held until it is.
  if (!InvoiceNumber.action(UserAction + UserRemoveEntityLock)) return false;
  return deletion.commit() || invoice.fatalError();
}

void DeleteButton::pushButton(Event&) {
  // A failure has been reported through the failed action already.
  (void)invoice_.active().action(UserAction + UserDeleteTransaction);
}

}  // namespace entity
