#pragma once
// The master object's handlers: the checks before a master record is posted (with the number
// and the entity lock of a new invoice), the touch (entity lock and today's date), every unlock
// routed through a post so the invoice stays in view, the departure turned into a commit, and
// Ctrl+Delete into the delete of the whole invoice. Besides, Enter in the Date field acts as F4.

#include "host/form/handler.h"
#include "shell/invoice_form.h"

namespace records {

class MasterHandler final : public host::form::Handler {
 public:
  MasterHandler(shell::InvoiceForm& invoice, host::form::UIObject& master)
      : invoice_(invoice), Master_(master) {}
  void action(host::form::Event& eventInfo) override;

 private:
  bool doBeforePostRecord();
  bool doTouchRecord();
  host::form::UIObject& field(std::string_view name);

  shell::InvoiceForm& invoice_;
  host::form::UIObject& Master_;
};

class DateFieldHandler final : public host::form::Handler {
 public:
  void keyPhysical(host::form::Event& eventInfo) override;
};

}  // namespace records
