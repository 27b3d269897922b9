#pragma once
// The table frame's handlers: the checks before a line item is posted or released, its line
// number within the invoice and its item number from the shared counter; the entity lock taken
// before a line item's first change and before its deletion; Ctrl+Delete turned into the
// deletion of the one line item.

#include "host/form/handler.h"
#include "shell/invoice_form.h"

namespace records {

class DetailHandler final : public host::form::Handler {
 public:
  DetailHandler(shell::InvoiceForm& invoice, host::form::UIObject& detail)
      : invoice_(invoice), Detail_(detail) {}
  void action(host::form::Event& eventInfo) override;

 private:
  bool doBeforePostRecord();
  host::form::UIObject& field(std::string_view name);

  shell::InvoiceForm& invoice_;
  host::form::UIObject& Detail_;
};

// Line numbers are 16-bit: an invoice holds no line number above this.
inline constexpr int kHighestLineNumber = 32767;

}  // namespace records
