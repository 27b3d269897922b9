#include "shell/menu_action.h"

#include "host/form/ui_object.h"
#include "shell/codes.h"

namespace shell {

using namespace host::form;

void menuAction(InvoiceForm& invoice, Event& eventInfo) {
  if (eventInfo.id() == MenuCanClose && invoice.isEdit()) {
    // With the connection lost nothing can be committed, and the server has released the
    // invoice's locks with it: the clerk is told so once, and the form closes.
    if (invoice.form().session().connectionKnownLost()) {
      invoice.form().errorLog(UserError + UserErrorWarning, kLostConnectionOnClose);
      return;
    }
    if (!invoice.active().action(DataToggleEdit)) eventInfo.setErrorCode(UserError);
    return;
  }
  // Record > Delete is the same delete as Ctrl+Delete: the whole invoice from the master, one
  // line item from the table frame, never the host's deletion of one record unasked.
  if (eventInfo.id() == DataDeleteRecord) {
    eventInfo.disableDefault();
    (void)invoice.active().action(UserAction + UserDeleteRecord);
  }
}

}  // namespace shell
