#pragma once
// What belongs to the invoice form as a whole and is shared by all its handlers: the host's
// form, the two form-level cursors, and the form's procedures (fatalError, getSurrogateKey).
// One per running form; the handlers keep a reference to it.

#include <cstdint>
#include <optional>
#include <string>

#include "data/history_entry.h"
#include "host/form/form.h"
#include "host/tcursor.h"

namespace shell {

class InvoiceForm {
 public:
  explicit InvoiceForm(host::form::Form& form);
  InvoiceForm(const InvoiceForm&) = delete;
  InvoiceForm& operator=(const InvoiceForm&) = delete;

  host::form::Form& form() { return form_; }
  // The object that has the focus.
  host::form::UIObject& active() { return form_.active(); }
  bool isEdit() const { return form_.isEdit(); }
  // An object on the page by name ("Master", "InvoiceNumber"); the design guarantees each
  // name the logic uses, so a missing one is a programmer error and throws.
  host::form::UIObject& object(std::string_view name);

  // Pushes the general fatal-error message and answers false, always.
  bool fatalError();

  // The counter in "Sequence", open from the form's open to its close.
  host::TCursor SequenceTC;
  // The lock table "Entitylk"; stays on the lock record this form holds.
  host::TCursor EntityLockTC;
  // Reads the lock table for the "Held by" notice; never locks anything.
  host::TCursor HolderTC;
  // True while a touch is being delivered; no value until the first touch.
  std::optional<bool> doingTouchRecord;
  // The store's History table, once found; none while the store has none (a store made
  // before it, which keeps no history until invoicectl upgrade adds the table).
  std::optional<host::TableSchema> HistorySchema;
  // The clerk has been told that this store keeps no history.
  bool toldNoHistory = false;
  // What this form's entries keep for its next: where the records' fields go in History,
  // and the entry it wrote last, which numbers its next one of the same invoice while the store
  // says that nothing has changed the History table since.
  data::HistoryKept KeptForHistory;

  // The invoice this form was refused because another user held it, while the clerk is
  // promised a notice when it comes free: its number, the lock record found, and the store's
  // change stamp when that record was last looked up (none: look it up again).
  struct AwaitedInvoice {
    host::Value number;
    host::RowId lockRecord = 0;
    std::optional<std::uint64_t> stamp;
  };
  std::optional<AwaitedInvoice> awaited;

 private:
  host::form::Form& form_;
};

// The general fatal-error message, three lines.
inline constexpr const char* kFatalErrorText =
    "A fatal error has occurred.\nPlease make note of the messages\n"
    "and report the problem to tech support.";

}  // namespace shell
