#include "shell/form_handler.h"

#include "data/invoice_tables.h"
#include "host/form/services.h"
#include "host/form/ui_object.h"
#include "host/value.h"
#include "shell/codes.h"

namespace shell {

using namespace host::form;

bool FormHandler::raise(int code) { return invoice_.active().action(UserAction + code); }

namespace {

// The user's name is what every lock record of this form stores and what other clerks are
// shown: it must be stored whole, and be one plain line.
bool userNameCanHoldLocks(InvoiceForm& invoice) {
  const std::string name = invoice.form().GetNetUserName();
  for (const unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  const host::TableSchema& lockTable = invoice.EntityLockTC.schema();
  const int field = lockTable.fieldIndex("UserID");
  if (field < 0) return false;
  host::Value value = host::Value::text(name);
  return !name.empty() &&
         host::fitValue(lockTable.fields[static_cast<std::size_t>(field)].type, "UserID", value)
             .isOk();
}

}  // namespace

void FormHandler::open(Event& eventInfo) {
  if (eventInfo.isPreFilter()) return;
  if (!invoice_.SequenceTC.open("Sequence")) eventInfo.setErrorCode(UserError);
  if (eventInfo.errorCode() == peOK) {
    if (!invoice_.EntityLockTC.open("Entitylk")) eventInfo.setErrorCode(UserError);
  }
  // A lock record must be seen by every other clerk at once, not outlive a power loss: the
  // program that held it is gone then too, and a stale lock is taken over. Nor must a key
  // drawn from the counter: the flushed post that uses the key flushes the draw before it, and
  // a key whose draw a power loss undid was never stored.
  host::TableStore& shared = invoice_.form().session().sharedStore();
  shared.setTableCommitsDurable(data::kEntityLockTable, false);
  shared.setTableCommitsDurable(data::kSequenceTable, false);
  // A name that the lock table cannot hold whole would let a lock fail half-way, and one with
  // line breaks would put made-up lines into another clerk's warning.
  if (eventInfo.errorCode() == peOK && !userNameCanHoldLocks(invoice_)) {
    invoice_.form().errorLog(
        UserError, "This user name cannot hold invoices: it must be one line of at most " +
                       std::to_string(data::kUserIdWidth) +
                       " characters, with no control characters");
    eventInfo.setErrorCode(UserError);
  }
}

void FormHandler::close(Event& eventInfo) {
  if (eventInfo.isPreFilter()) return;
  // The close goes on whatever the cursors answer; a notice promised goes with the form.
  invoice_.awaited.reset();
  (void)invoice_.SequenceTC.close();
  (void)invoice_.EntityLockTC.close();
}

void FormHandler::error(Event& eventInfo) {
  if (eventInfo.isPreFilter()) return;
  Form& form = invoice_.form();
  // The host's own entries laid over the logic's message go first.
  while (!form.session().errors().empty() && match(form.errorMessage(), "Unknown error.."))
    form.errorPop();
  const int code = form.errorCode();
  if (code == UserError) {
    form.msgStop("Error", form.errorMessage());
    form.errorClear();
  } else if (code == UserError + UserErrorWarning) {
    form.msgInfo("Warning", form.errorMessage());
    form.errorClear();
  } else if (code == UserError + UserErrorFatal) {
    form.errorShow("A fatal error has occurred");
  } else if (code == UserError + UserErrorMessage) {
    form.message(form.errorMessage());
    form.errorClear();
  } else if (code == UserError + UserErrorSilent) {
    form.errorClear();
  }
}

void FormHandler::keyChar(Event& eventInfo) {
  if (!eventInfo.isPreFilter()) return;
  UIObject& active = invoice_.active();
  if (!invoice_.isEdit()) return;
  if (!active.recordStatus("New")) return;
  if (eventInfo.vCharCode() == VK_TAB || eventInfo.vCharCode() == VK_F10) return;
  const bool touched = active.touched();
  const bool modified = active.recordStatus("Modified");
  if (touched || modified) return;
  const bool alt = eventInfo.isAltKeyDown();
  const bool control = eventInfo.isControlKeyDown();
  if (alt || control) return;
  if (!raise(UserTouchRecord)) eventInfo.setErrorCode(UserError);
}

void FormHandler::deliverTouch(Event& eventInfo) {
  Form& form = invoice_.form();
  if (!invoice_.doingTouchRecord.has_value()) invoice_.doingTouchRecord = false;
  if (*invoice_.doingTouchRecord) {
    // A touch raised while one is being delivered is dropped, without failing.
    eventInfo.disableDefault();
    return;
  }
  invoice_.doingTouchRecord = true;
  (void)form.tryCall(
      [&] {
        eventInfo.doDefault();
        invoice_.doingTouchRecord = false;
      },
      // The failure's messages stay on the error stack.
      [&] { invoice_.doingTouchRecord = false; });
}

void FormHandler::action(Event& eventInfo) {
  if (!eventInfo.isPreFilter()) return;
  if (!invoice_.isEdit()) return;
  UIObject& active = invoice_.active();
  const int actionID = eventInfo.id();

  if (actionID == DataLockRecord) {
    const bool touched = active.touched();
    const bool modified = active.recordStatus("Modified");
    if (!touched && !modified) {
      if (!raise(UserTouchRecord)) eventInfo.setErrorCode(UserError);
    }
    return;
  }
  if (actionID == UserAction + UserTouchRecord) {
    deliverTouch(eventInfo);
    return;
  }
  if (eventInfo.actionclass() == EditAction || actionID == DataLookup) {
    const bool isNew = active.recordStatus("New");
    const bool touched = active.touched();
    const bool modified = active.recordStatus("Modified");
    if (isNew && !touched && !modified && actionID != EditUndoField &&
        actionID != EditCommitField) {
      if (!raise(UserTouchRecord)) eventInfo.setErrorCode(UserError);
    }
    return;
  }
  if (actionID == DataInsertRecord && active.blankRecord()) {
    if (!raise(UserTouchRecord)) eventInfo.setErrorCode(UserError);
    invoice_.form().sleep();
    // The touch has begun a record in the blank one: the host's insertion would post it.
    if (!active.blankRecord()) eventInfo.disableDefault();
    return;
  }
  if (actionID == DataInsertRecord || actionID == DataSearch) {
    if (!raise(UserDepartRecord)) eventInfo.setErrorCode(UserError);
  }
}

void FormHandler::canDepart(Event& eventInfo) {
  if (!eventInfo.isPreFilter()) return;
  if (!invoice_.isEdit()) return;
  if (eventInfo.reason() != UserMove) return;
  UIObject* theTarget = eventInfo.getTarget();
  if (!theTarget || theTarget->className() != "Record") return;
  UIObject* theDestination = eventInfo.getDestination();
  if (!theDestination || theDestination->fullname() != theTarget->containername()) return;
  if (!raise(UserDepartRecord)) eventInfo.setErrorCode(UserError);
}

void FormHandler::keyPhysical(Event& eventInfo) {
  if (!eventInfo.isPreFilter()) return;
  if (eventInfo.isControlKeyDown() && eventInfo.vCharCode() == VK_DELETE) {
    eventInfo.disableDefault();
    // The master and detail handlers report their own failures.
    (void)raise(UserDeleteRecord);
  }
}

}  // namespace shell
