/*
 * Routes the page's user actions to the entity procedures and turns a false result into an error
 * on the event. Switching edit mode also passes through here: leaving it commits first and then
 * takes the lock and sequence cursors out of edit mode, while entering it puts both in. The commit
 * is raised as a user action, so it comes back through the same router.
 */
#include "entity/page_handler.h"

#include "entity/entity_lock.h"
#include "entity/prior_state.h"
#include "entity/transactions.h"
#include "host/form/ui_object.h"
#include "shell/codes.h"
#include "shell/menu_action.h"

namespace entity {

using namespace host::form;
using namespace shell;

void PageHandler::action(Event& eventInfo) {
  const int id = eventInfo.id();
  if (id == DataDeleteRecord) {
    // The default has to run first, because the error code read next is its result.
    eventInfo.doDefault();
    // Corrects the display after a deletion made the table frame scroll.
    if (eventInfo.errorCode() == peOK) invoice_.active().postaction(DataRecalc);
    return;
  }
  if (id == DataToggleEdit) {
    toggleEdit(eventInfo);
    return;
  }
  bool (*routine)(InvoiceForm&) = nullptr;
  switch (id - UserAction) {
    case UserLockEntity:
      routine = doLockEntity;
      break;
    case UserUnlockEntity:
      routine = doUnlockEntity;
      break;
    case UserRemoveEntityLock:
      routine = doRemoveEntityLock;
      break;
    case UserSavePriorState:
      routine = doSavePriorState;
      break;
    case UserRemovePriorState:
      routine = doRemovePriorState;
      break;
    case UserCommitTransaction:
      routine = doCommitTransaction;
      break;
    case UserRollbackTransaction:
      routine = doRollBackTransaction;
      break;
    case UserDeleteTransaction:
      routine = doDeleteTransaction;
      break;
    default:
      // Other actions leave with the event untouched, so the host goes on handling them.
      return;
  }
  if (!routine(invoice_)) eventInfo.setErrorCode(UserError);
}

void PageHandler::menuAction(Event& eventInfo) { shell::menuAction(invoice_, eventInfo); }

void PageHandler::toggleEdit(Event& eventInfo) {
  // Runs before the host's switch, so isEdit() still tells the mode being left.
  if (invoice_.isEdit()) {
    if (!invoice_.active().action(UserAction + UserCommitTransaction))
      eventInfo.setErrorCode(UserError);
  }
  // A refused commit ends the switch here, before either cursor leaves edit mode.
  if (eventInfo.errorCode() != peOK) return;
  if (!invoice_.isEdit()) {
    if (!doSetupEdit()) eventInfo.setErrorCode(UserError);
  } else {
    if (!doCleanupEdit()) eventInfo.setErrorCode(UserError);
  }
}

// The entity procedures write through these form-level cursors, so failing to set either one is
// reported as fatal.
bool PageHandler::doSetupEdit() {
  Form& form = invoice_.form();
  if (!invoice_.EntityLockTC.edit()) {
    form.errorLog(UserError + UserErrorFatal,
                  "System error: could not set edit mode for Entity lock");
    return invoice_.fatalError();
  }
  if (!invoice_.SequenceTC.edit()) {
    form.errorLog(UserError + UserErrorFatal, "System error: could not set edit mode for sequence");
    return invoice_.fatalError();
  }
  return true;
}

bool PageHandler::doCleanupEdit() {
  Form& form = invoice_.form();
  // Cancelling is tried only when ending edit mode fails, and the error is raised only if both
  // fail.
  if (!invoice_.EntityLockTC.endEdit() && !invoice_.EntityLockTC.cancelEdit()) {
    form.errorLog(UserError + UserErrorFatal,
                  "System error: could not end edit mode for Entity lock");
    return invoice_.fatalError();
  }
  if (!invoice_.SequenceTC.endEdit()) {
    form.errorLog(UserError + UserErrorFatal, "System error: could not end edit mode for sequence");
    return invoice_.fatalError();
  }
  return true;
}

}  // namespace entity
