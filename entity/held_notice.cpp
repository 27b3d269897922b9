/*
 * Looks up the shown invoice's number in the lock table and names the holder on the status line
 * when the probe finds that record locked.
 */
#include "entity/held_notice.h"

#include "entity/entity_lock.h"
#include "host/form/ui_object.h"

namespace entity {

void showHolder(shell::InvoiceForm& invoice) {
  host::form::Form& form = invoice.form();
  // A missing lock record is the usual answer, not an error.
  const host::ErrorStackMark mark(form.session().errors());
  host::form::UIObject& InvoiceNumber = invoice.object("InvoiceNumber");
  host::TCursor& HolderTC = invoice.HolderTC;
  const host::Value number = InvoiceNumber.value();
  bool held = false;
  // The tests stop at the first failure, so a blank number never opens the table.
  if (!number.isBlank() && !isEntityLocked(invoice) &&
      (HolderTC.isOpen() || HolderTC.open("Entitylk")) && HolderTC.qLocate(number) &&
      HolderTC.probeLock(held) && held)
    form.message("Held by " + HolderTC.fieldValue("UserID").toString());
}

}  // namespace entity
