#pragma once
// The page's handlers: the router that hands the entity user actions to the page's procedures
// and turns their failure into a failed event, the switch of edit mode with its commit, the
// redraw after a deletion, and the page's menu handling.

#include "host/form/handler.h"
#include "shell/invoice_form.h"

namespace entity {

class PageHandler final : public host::form::Handler {
 public:
  explicit PageHandler(shell::InvoiceForm& invoice) : invoice_(invoice) {}
  // Re-entrant: the procedures raise further user actions that come back here.
  void action(host::form::Event& eventInfo) override;
  void menuAction(host::form::Event& eventInfo) override;

 private:
  void toggleEdit(host::form::Event& eventInfo);
  // Puts both form-level cursors into edit mode / takes them out of it.
  bool doSetupEdit();
  bool doCleanupEdit();

  shell::InvoiceForm& invoice_;
};

}  // namespace entity
