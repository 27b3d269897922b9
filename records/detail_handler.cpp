/*
 * Guards the line items: a post or unlock runs doBeforePostRecord first, and a refusal goes back
 * to the host as UserError on the event. The checks commit the field being typed, require Quantity
 * and Amount, then fill in a blank SequenceNumber and a blank itemNumber. A touch or a deletion
 * first asks for the entity lock by raising UserLockEntity on the active object, and the numbering
 * relies on that lock.
 */
#include "records/detail_handler.h"

#include <stdexcept>

#include "host/form/services.h"
#include "host/form/ui_object.h"
#include "host/tcursor.h"
#include "shell/codes.h"
#include "shell/surrogate_key.h"

namespace records {

using namespace host::form;
using namespace shell;

// Throws on an unknown name, so callers use the reference without a null check.
UIObject& DetailHandler::field(std::string_view name) {
  UIObject* found = Detail_.find(name);
  if (!found) throw std::logic_error("the table frame has no field " + std::string(name));
  return *found;
}

void DetailHandler::action(Event& eventInfo) {
  UIObject& active = invoice_.active();
  switch (eventInfo.id()) {
    case DataUnlockRecord:
    case DataPostRecord:
      if (!doBeforePostRecord()) eventInfo.setErrorCode(UserError);
      return;
    case DataDeleteRecord:
    case UserAction + UserTouchRecord:
      if (!active.action(UserAction + UserLockEntity)) eventInfo.setErrorCode(UserError);
      return;
    // Takes no lock itself: the DataDeleteRecord it raises has its own case above, which asks for
    // the entity lock first.
    case UserAction + UserDeleteRecord:
      eventInfo.disableDefault();
      if (!active.action(DataDeleteRecord)) eventInfo.setErrorCode(UserError);
      return;
    default:
      return;
  }
}

bool DetailHandler::doBeforePostRecord() {
  Form& form = invoice_.form();
  UIObject& active = invoice_.active();
  const bool touched = active.touched();
  const bool modified = active.recordStatus("Modified");
  // A line with nothing typed or changed passes unchecked, so leaving it demands no quantity and
  // draws no key.
  if (!touched && !modified) return true;
  // The typed text must be in the field before the blank checks below read it.
  if (touched) {
    if (!active.action(EditCommitField)) return false;
  }
  if (field("Quantity").isBlank()) {
    form.errorLog(UserError, "Please fill in quantity");
    return false;
  }
  if (field("Amount").isBlank()) {
    form.errorLog(UserError, "Please fill in amount");
    return false;
  }
  UIObject& SequenceNumber = field("SequenceNumber");
  if (SequenceNumber.isBlank()) {
    // The frame's own view, filter included: no lock of any kind is needed, since this user
    // holds the invoice's entity lock.
    host::TCursor TC(form.session());
    if (!attach(TC, active)) {
      form.errorLog(UserError + UserErrorFatal, "System error: Could not attach to detail TC");
      return invoice_.fatalError();
    }
    host::Value theSequenceNumber = host::Value::integer(0);
    const bool scanned = TC.scan([&](host::TCursor& line) {
      host::Value highest;
      if (!smallInt(max(theSequenceNumber, line.fieldValue("SequenceNumber")), highest))
        return false;
      theSequenceNumber = highest;
      return true;
    });
    if (!scanned) return invoice_.fatalError();
    // A highest number of 32766 still yields 32767; at 32767 the post is refused.
    if (theSequenceNumber.asInteger() >= kHighestLineNumber) {
      // The next number would not fit a 16-bit line number: refused, never wrapped.
      form.errorLog(UserError, "This invoice has a line number " +
                                   std::to_string(kHighestLineNumber) +
                                   " already: no further line number fits");
      return false;
    }
    if (!SequenceNumber.setValue(host::Value::integer(theSequenceNumber.asInteger() + 1)))
      return invoice_.fatalError();
  }
  host::Value ItemNumber;
  if (!form.dmGet(active.tableName(), "itemNumber", ItemNumber)) {
    form.errorLog(UserError + UserErrorFatal, "System error: Could not dmGet ItemNumber");
    return invoice_.fatalError();
  }
  // Drawn last, so a line refused by the checks above uses up no key; an item number already
  // present is kept.
  if (ItemNumber.isBlank()) {
    ItemNumber = host::Value::text(getSurrogateKey(invoice_));
    if (!form.dmPut(active.tableName(), "itemNumber", ItemNumber)) {
      form.errorLog(UserError + UserErrorFatal, "System error: Could not dmPut ItemNumber");
      return invoice_.fatalError();
    }
  }
  return true;
}

}  // namespace records
