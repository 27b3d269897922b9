/*
 * Wires one form so that its handlers all work on a single shell::InvoiceForm. The form-level
 * handler is attached first because it supplies that object; every later handler, except the Date
 * field's, and both hooks receive it by reference. The hooks run after this function has returned,
 * so the invoice must live as long as the form can call them.
 */
#include "app/logic/install_logic.h"

#include <memory>

#include "entity/free_notice.h"
#include "entity/held_notice.h"
#include "entity/page_handler.h"
#include "entity/transactions.h"
#include "host/form/form.h"
#include "records/detail_handler.h"
#include "records/master_handler.h"
#include "shell/form_handler.h"

namespace app::logic {

void installInvoiceLogic(host::form::Form& form) {
  // The cast is unchecked: it relies on attach returning the very handler passed in.
  auto& formHandler = static_cast<shell::FormHandler&>(
      form.attach(form.root(), std::make_unique<shell::FormHandler>(form)));
  shell::InvoiceForm& invoice = formHandler.invoice();
  form.attach(form.page(), std::make_unique<entity::PageHandler>(invoice));
  host::form::UIObject& master = invoice.object("Master");
  host::form::UIObject& detail = invoice.object("Detail");
  form.attach(master, std::make_unique<records::MasterHandler>(invoice, master));
  form.attach(*master.find("Date"), std::make_unique<records::DateFieldHandler>());
  form.attach(detail, std::make_unique<records::DetailHandler>(invoice, detail));
  form.attach(invoice.object("CommitButton"), std::make_unique<entity::CommitButton>(invoice));
  form.attach(invoice.object("RollBackButton"), std::make_unique<entity::RollBackButton>(invoice));
  form.attach(invoice.object("DeleteButton"), std::make_unique<entity::DeleteButton>(invoice));
  form.setRecordShownHook([&invoice] { entity::showHolder(invoice); });
  form.setStoreLookedAtHook([&invoice] { entity::checkFreeInvoice(invoice); });
}

}  // namespace app::logic
