#pragma once
// The form's own handlers: opening and closing the form with its two cursors, the error
// display, and, as the prefilter of every event on the form, the detection of the moments
// when the user is about to change a record (the touch) or leave the master record (the
// departure), and Ctrl+Delete turned into the form's own delete.

#include "host/form/handler.h"
#include "shell/invoice_form.h"

namespace shell {

class FormHandler final : public host::form::Handler {
 public:
  explicit FormHandler(host::form::Form& form) : invoice_(form) {}
  // The form-level state that the other handlers share; lives as long as the form.
  InvoiceForm& invoice() { return invoice_; }

  void open(host::form::Event& eventInfo) override;
  void close(host::form::Event& eventInfo) override;
  void error(host::form::Event& eventInfo) override;
  void keyChar(host::form::Event& eventInfo) override;
  void action(host::form::Event& eventInfo) override;
  void canDepart(host::form::Event& eventInfo) override;
  void keyPhysical(host::form::Event& eventInfo) override;

 private:
  // Raises the user action `code` on the active object; true when it ended without error.
  bool raise(int code);
  // Delivers a touch that passes the prefilter, unless one is being delivered already.
  void deliverTouch(host::form::Event& eventInfo);

  InvoiceForm invoice_;
};

}  // namespace shell
