#include "entity/entity_lock.h"

#include "entity/free_notice.h"
#include "entity/history.h"
#include "entity/lock_since.h"
#include "host/form/ui_object.h"
#include "host/transaction.h"
#include "shell/codes.h"

namespace entity {

using namespace host::form;
using namespace shell;

bool isEntityLocked(InvoiceForm& invoice) {
  UIObject& InvoiceNumber = invoice.object("InvoiceNumber");
  if (InvoiceNumber.inserting() && InvoiceNumber.isBlank()) return true;
  host::TCursor& EntityLockTC = invoice.EntityLockTC;
  return EntityLockTC.recordStatus("Locked") &&
         EntityLockTC.fieldValue("EntityID") == InvoiceNumber.value();
}

bool doLockEntity(InvoiceForm& invoice) {
  Form& form = invoice.form();
  UIObject& InvoiceNumber = invoice.object("InvoiceNumber");
  host::TCursor& EntityLockTC = invoice.EntityLockTC;
  if (!invoice.isEdit()) {
    form.errorLog(UserError, "Invoice lock requires edit mode");
    return invoice.fatalError();
  }
  if (isEntityLocked(invoice)) return true;
  // A new invoice without a number counts as locked: nobody else can see it.
  if (InvoiceNumber.isBlank()) return true;
  if (!EntityLockTC.insertRecord()) return invoice.fatalError();
  if (!EntityLockTC.setFieldValue("EntityID", InvoiceNumber.value()) ||
      !EntityLockTC.setFieldValue("UserID", host::Value::text(form.GetNetUserName())) ||
      !stampLockedSince(form, EntityLockTC)) {
    // The begun record is discarded: left standing with the invoice's number, it would read
    // as this form's lock, and the change would go on with no lock and no prior state.
    const host::ErrorStackMark mark(form.session().errors());
    (void)EntityLockTC.deleteRecord();
    return invoice.fatalError();
  }
  if (!EntityLockTC.postRecord()) {
    // Only a taken key means that the invoice has a lock record already. Any other refusal (a
    // lock file or store file this clerk may not write) is its own cause, shown as it is:
    // asked to try again, the clerk would meet it again and never learn why.
    if (form.errorCode() != host::kDuplicateKey) {
      const host::ErrorStackMark mark(form.session().errors());
      (void)EntityLockTC.deleteRecord();
      return invoice.fatalError();
    }
    // The taken key is the answer expected when the invoice has a lock record already, and it
    // is answered here: left on the stack, it would head the list of a later failure (a save
    // of the prior state that fails after a takeover) as if it were the cause.
    form.session().errors().pop();
    if (!EntityLockTC.deleteRecord()) {
      form.errorLog(UserError + UserErrorFatal,
                    "System error: could not delete unposted Entity lock record");
      return invoice.fatalError();
    }
    if (EntityLockTC.qLocate(InvoiceNumber.value())) {
      if (!EntityLockTC.lockRecord()) {
        const std::string holder = EntityLockTC.fieldValue("UserID").toString();
        const std::string since = lockedSinceText(form, EntityLockTC);
        awaitFreeInvoice(invoice, holder);
        form.errorLog(UserError + UserErrorWarning,
                      "Invoice locked by " + holder + since + "\n You cannot edit here right now.");
        return false;
      }
      // A stale record, left by a program that ended: it is ours now, held since now. The
      // takeover is recorded with the new holder's name, in one transaction, and the clerk is
      // told whose work stands in the invoice (a rollback now goes back to it, not to before
      // it).
      const std::string earlier = EntityLockTC.fieldValue("UserID").toString();
      const std::string since = lockedSinceText(form, EntityLockTC);
      host::Transaction takeover(form.session(), host::Transaction::Tables::kShared);
      if (!takeover.begin() ||
          !EntityLockTC.setFieldValue("UserID", host::Value::text(form.GetNetUserName())) ||
          !stampLockedSince(form, EntityLockTC) || !EntityLockTC.postRecord() ||
          !recordTakeover(invoice, earlier) || !takeover.commit())
        return invoice.fatalError();
      form.message("Invoice " + InvoiceNumber.value().toString() + " was held by " + earlier +
                   since + ", whose program ended; the changes " + earlier +
                   " had posted stand in the invoice");
    } else {
      form.errorLog(UserError, "Cannot lock this invoice right now");
      return false;
    }
  }
  return invoice.active().action(UserAction + UserSavePriorState);
}

bool doUnlockEntity(InvoiceForm& invoice) {
  Form& form = invoice.form();
  host::TCursor& EntityLockTC = invoice.EntityLockTC;
  if (!invoice.isEdit()) {
    form.errorLog(UserError, "Invoice unlock requires edit mode");
    return invoice.fatalError();
  }
  if (!EntityLockTC.recordStatus("Locked")) return true;
  if (EntityLockTC.fieldValue("EntityID") != invoice.object("InvoiceNumber").value()) {
    form.errorLog(UserError + UserErrorFatal, "System error: Incorrect Entity lock in effect");
    return invoice.fatalError();
  }
  if (!EntityLockTC.deleteRecord()) {
    form.errorLog(UserError + UserErrorFatal, "System error: unable to delete Entity lock");
    return invoice.fatalError();
  }
  return invoice.active().action(UserAction + UserRemovePriorState);
}

bool doRemoveEntityLock(InvoiceForm& invoice) {
  Form& form = invoice.form();
  host::TCursor& EntityLockTC = invoice.EntityLockTC;
  if (!EntityLockTC.recordStatus("Locked")) return true;
  if (!EntityLockTC.deleteRecord()) {
    form.errorLog(UserError + UserErrorFatal, "System error: unable to delete Entity lock");
    return invoice.fatalError();
  }
  return invoice.active().action(UserAction + UserRemovePriorState);
}

}  // namespace entity
