/*
 * Guards the master record of an invoice and turns record events into actions on the whole
 * invoice. An unlock is routed through a post, and a post must pass doBeforePostRecord, which
 * numbers a new invoice and locks it under that number. Departure raises a commit, and
 * UserDeleteRecord raises the delete of the whole transaction. Failures return to the host as
 * UserError on the event.
 */
#include "records/master_handler.h"

#include <stdexcept>

#include "host/form/ui_object.h"
#include "shell/codes.h"
#include "shell/surrogate_key.h"

namespace records {

using namespace host::form;
using namespace shell;

UIObject& MasterHandler::field(std::string_view name) {
  UIObject* found = Master_.find(name);
  if (!found) throw std::logic_error("the master object has no field " + std::string(name));
  return *found;
}

void MasterHandler::action(Event& eventInfo) {
  UIObject& active = invoice_.active();
  switch (eventInfo.id()) {
    case DataUnlockRecord:
      // Posting first keeps the record in view; the host's own unlock follows.
      if (!active.action(DataPostRecord)) eventInfo.setErrorCode(UserError);
      return;
    case DataPostRecord:
      if (!doBeforePostRecord()) eventInfo.setErrorCode(UserError);
      return;
    case UserAction + UserTouchRecord:
      if (!doTouchRecord()) eventInfo.setErrorCode(UserError);
      return;
    case UserAction + UserDepartRecord:
      if (!active.action(UserAction + UserCommitTransaction)) eventInfo.setErrorCode(UserError);
      return;
    // The default is switched off because the transaction's delete takes its place, whether or not
    // it succeeds.
    case UserAction + UserDeleteRecord:
      eventInfo.disableDefault();
      if (!active.action(UserAction + UserDeleteTransaction)) eventInfo.setErrorCode(UserError);
      return;
    default:
      return;
  }
}

bool MasterHandler::doBeforePostRecord() {
  Form& form = invoice_.form();
  UIObject& active = invoice_.active();
  const bool touched = active.touched();
  const bool modified = active.recordStatus("Modified");
  if (!touched && !modified) return true;
  // Commits the typed text first, so that the blank checks judge what the user sees.
  if (touched) {
    if (!active.action(EditCommitField)) return false;
  }
  if (field("Name").isBlank()) {
    form.errorLog(UserError, "Please fill in name");
    return false;
  }
  if (field("Amount").isBlank()) {
    form.errorLog(UserError, "Please fill in amount");
    return false;
  }
  UIObject& InvoiceNumber = field("InvoiceNumber");
  if (InvoiceNumber.isBlank()) {
    // Drawn only now that the checks have passed: a refused post consumes no number.
    if (!InvoiceNumber.setValue(host::Value::text(getSurrogateKey(invoice_))))
      return invoice_.fatalError();
    // The lock comes after the number is set, since a new invoice has none before. If it fails,
    // the number is blanked again, so a later post draws a fresh one instead of skipping this
    // block.
    if (!active.action(UserAction + UserLockEntity)) {
      (void)InvoiceNumber.blank();
      form.errorLog(UserError + UserErrorFatal,
                    "System error: Entity lock failed on new invoice number");
      return invoice_.fatalError();
    }
  }
  return true;
}

// Without the entity lock the touch fails before any field is changed.
bool MasterHandler::doTouchRecord() {
  if (!invoice_.active().action(UserAction + UserLockEntity)) return false;
  UIObject& Date = field("Date");
  const bool blank = Date.isBlank();
  const bool focus = Date.focus();
  // Today's date goes only into a blank Date without the focus; a user who starts typing in Date
  // itself keeps that entry.
  if (blank && !focus) (void)Date.setValue(host::Value::date(invoice_.form().date()));
  return true;
}

void DateFieldHandler::keyPhysical(Event& eventInfo) {
  if (eventInfo.vCharCode() == VK_RETURN) eventInfo.setVCharCode(VK_F4);
}

}  // namespace records
