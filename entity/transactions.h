#pragma once
// The user's transaction on the locked invoice: commit, rollback and delete, each a procedure
// of the page reached through its router, and the three buttons that raise them.

#include "host/form/handler.h"
#include "shell/invoice_form.h"

namespace entity {

// Posts what is pending, asks for confirmation, releases the record locks and then the entity
// lock. True when committed or when there was nothing to commit.
bool doCommitTransaction(shell::InvoiceForm& invoice);
// Restores the locked invoice from its prior state (or removes a new one and offers a new
// blank record), then releases the entity lock.
bool doRollBackTransaction(shell::InvoiceForm& invoice);
// Deletes the whole invoice, line items first, under the entity lock, after confirmation; a
// new record never posted goes without a question.
bool doDeleteTransaction(shell::InvoiceForm& invoice);

// The three buttons. They act on the focused field, which pressing a button leaves where it
// was.
class CommitButton final : public host::form::Handler {
 public:
  explicit CommitButton(shell::InvoiceForm& invoice) : invoice_(invoice) {}
  void pushButton(host::form::Event& eventInfo) override;

 private:
  shell::InvoiceForm& invoice_;
};

class RollBackButton final : public host::form::Handler {
 public:
  explicit RollBackButton(shell::InvoiceForm& invoice) : invoice_(invoice) {}
  void pushButton(host::form::Event& eventInfo) override;

 private:
  shell::InvoiceForm& invoice_;
};

class DeleteButton final : public host::form::Handler {
 public:
  explicit DeleteButton(shell::InvoiceForm& invoice) : invoice_(invoice) {}
  void pushButton(host::form::Event& eventInfo) override;

 private:
  shell::InvoiceForm& invoice_;
};

}  // namespace entity
