#include "entity/entity_lock.h"
#include "entity/history.h"
#include "entity/prior_state.h"
#include "entity/transactions.h"
#include "host/form/ui_object.h"
#include "host/tcursor.h"
#include "host/transaction.h"
#include "shell/codes.h"

namespace entity {

using namespace host::form;
using namespace shell;

bool doRollBackTransaction(InvoiceForm& invoice) {
  Form& form = invoice.form();
  host::Session& session = form.session();
  if (!invoice.isEdit()) {
    form.errorLog(UserError + UserErrorMessage, "Not in edit mode");
    return false;
  }
  if (!isEntityLocked(invoice)) {
    form.errorLog(UserError + UserErrorWarning, "No invoice modified for rollback");
    return false;
  }
  if (form.msgQuestionDefaultingToNo("Confirmation", "Rollback these invoice changes?") != "Yes")
    return false;
  UIObject& Master = invoice.object("Master");
  UIObject& Detail = invoice.object("Detail");
  UIObject& InvoiceNumber = invoice.object("InvoiceNumber");

  // A new master record never posted: no number, no lock record, no copies.
  if (Master.focus() && invoice.active().recordStatus("New")) {
    if (!invoice.active().action(DataCancelRecord)) return false;
    if (!invoice.active().blankRecord()) return invoice.active().action(DataInsertRecord);
    return true;
  }

  // Only a prior state whose save completed is restored from: nothing is cancelled or
  // written otherwise, and the clerk keeps the edits and the lock.
  bool wasNew = false;
  if (!readPriorState(invoice, wasNew)) {
    form.errorLog(UserError,
                  "The saved state of this invoice is incomplete, so it cannot be rolled back: "
                  "commit or delete it");
    return false;
  }

  // After a field error the host could let the user type on without the field's change
  // handling; undoing the field before the cancel avoids it.
  if (invoice.active().touched()) {
    (void)invoice.active().action(EditUndoField);
    (void)invoice.active().action(FieldFirst);
  }
  if (!invoice.active().action(DataCancelRecord)) {
    form.errorLog(UserError, "Cannot cancel record changes before rollback");
    return false;
  }
  if (!Master.focus()) {
    // Also ends the host's group lock on the master record.
    if (!InvoiceNumber.action(DataCancelRecord)) {
      form.errorLog(UserError + UserErrorFatal,
                    "Cannot cancel master record changes before rollback");
      return invoice.fatalError();
    }
  }

  // The restore is one transaction of the shared tables: a failure or a crash part-way
  // leaves the invoice exactly as before it, with the lock and the copies kept to try again.
  host::Transaction restore(session, host::Transaction::Tables::kShared);
  if (!restore.begin()) return invoice.fatalError();
  // Read before the restore: what the clerk had posted, and the state it goes back to.
  if (!recordHistory(invoice, HistoryStep::kRollback)) return invoice.fatalError();
  host::TCursor MasterTC(session), MasterCopyTC(session), DetailTC(session), DetailCopyTC(session);
  if (!attach(MasterTC, Master) || !MasterTC.edit() ||
      !MasterCopyTC.open(std::string(host::kPrivateAlias) + MasterTC.tableName()))
    return invoice.fatalError();
  if (!attach(DetailTC, Detail) || !DetailTC.dropGenFilter() || !DetailTC.edit() ||
      !DetailCopyTC.open(std::string(host::kPrivateAlias) + DetailTC.tableName()))
    return invoice.fatalError();

  // The cursor sees only this invoice's line items, so exactly those go.
  while (!DetailTC.isEmpty()) {
    if (!DetailTC.deleteRecord()) return invoice.fatalError();
  }
  const bool restored = DetailCopyTC.scan([&](host::TCursor&) {
    return DetailTC.insertRecord() && DetailTC.copyRecord(DetailCopyTC) && DetailTC.unlockRecord();
  });
  if (!restored) return invoice.fatalError();
  if (!DetailTC.endEdit() || !DetailTC.close() || !DetailCopyTC.close())
    return invoice.fatalError();

  if (wasNew) {
    if (!MasterTC.deleteRecord()) return invoice.fatalError();
  } else {
    if (!MasterTC.copyRecord(MasterCopyTC) || !MasterTC.unlockRecord()) return invoice.fatalError();
  }
  if (!MasterTC.endEdit()) return invoice.fatalError();

  if (!wasNew) {
    if (!restore.commit()) return invoice.fatalError();
    if (!Master.resync(MasterTC)) return invoice.fatalError();
    form.sleep();
    if (Detail.focus()) (void)invoice.active().action(DataBeginFirstField);
    // The release deletes the copy tables, which no cursor may hold open.
    if (!MasterCopyTC.close()) return invoice.fatalError();
    if (!invoice.active().action(UserAction + UserUnlockEntity)) return false;
  } else {
    if (Detail.focus()) {
      // The master of a following invoice must be filled in before its line items.
      (void)invoice.active().action(FieldFirst);
      form.sleep();
      (void)invoice.active().action(FieldGroupForward);
      form.sleep();
      (void)invoice.active().action(FieldFirst);
    }
    if (!MasterCopyTC.close()) return invoice.fatalError();
    // The lock record of the invoice removed goes in its transaction: a crash never leaves
    // the lock of an invoice that is gone.
    if (!invoice.active().action(UserAction + UserRemoveEntityLock)) return false;
    if (!restore.commit()) return invoice.fatalError();
    form.sleep();
    if (!invoice.active().blankRecord()) {
      if (!invoice.active().action(DataInsertRecord)) return false;
    }
  }
  if (!MasterTC.close()) return invoice.fatalError();
  return true;
}

void RollBackButton::pushButton(Event&) {
  // A failure has been reported through the failed action already.
  (void)invoice_.active().action(UserAction + UserRollbackTransaction);
}

}  // namespace entity
