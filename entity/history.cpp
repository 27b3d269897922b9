/*
 * Writes the History entries for a commit, rollback, delete or takeover. Both public functions
 * first ask historyTable for the schema, which it keeps on the form once found, and then hand the
 * invoice number from the lock record, the user's name and the time to the data layer. A store
 * without a usable table counts as success, while a failed lookup, read or write is pushed on the
 * session's error stack and returned as false.
 */
#include "entity/history.h"

#include "data/history_entry.h"
#include "data/invoice_history.h"
#include "data/invoice_tables.h"
#include "host/form/ui_object.h"

namespace entity {

using host::Status;
using host::StoredRow;
using host::TableSchema;
using host::Value;

namespace {

// The store's History table, or none on a store made before it; told once.
const TableSchema* historyTable(shell::InvoiceForm& invoice, Status& status) {
  // Null with an ok status means there is no usable table and the step may go on; null with a
  // failed status means the lookup itself failed.
  status = Status::ok();
  if (invoice.HistorySchema) return &*invoice.HistorySchema;
  host::Session& session = invoice.form().session();
  host::StatusOr<std::optional<TableSchema>> found =
      session.sharedStore().findTable(data::kHistoryTable);
  if (!found) {
    status = std::move(found).status();
    return nullptr;
  }
  // A table made otherwise (by hand, or damaged) is left as it is, as none would be.
  if (*found && data::isHistoryOfThisVersion(**found)) {
    // Only a usable schema is kept. Without one, every later call searches the store again,
    // although the message is shown just once.
    invoice.HistorySchema = *std::move(found);
    return &*invoice.HistorySchema;
  }
  if (!invoice.toldNoHistory) {
    invoice.toldNoHistory = true;
    invoice.form().message(
        *found ? "This store's History table is not made as this version makes it, so no history "
                 "of the invoices is kept (invoicectl check says more)"
               : "This store keeps no history of the invoices (invoicectl upgrade adds it)");
  }
  return nullptr;
}

bool writeEntry(shell::InvoiceForm& invoice, std::string_view step, const std::string& fromUser,
                const data::EntryBody& body) {
  host::form::Form& form = invoice.form();
  host::Session& session = form.session();
  auto report = [&](const Status& s) {
    if (!s) session.errors().push(s);
    return s.isOk();
  };
  Status s;
  const TableSchema* history = historyTable(invoice, s);
  // With no table the status is still ok, so this returns true and pushes nothing.
  if (!history) return report(s);
  const Value number = invoice.EntityLockTC.fieldValue("EntityID");
  if (number.isBlank()) return true;
  return report(data::writeHistoryEntry(session, *history, number, step, form.GetNetUserName(),
                                        data::historyTime(form.env().now()), fromUser, body,
                                        &invoice.KeptForHistory));
}

}  // namespace

bool recordHistory(shell::InvoiceForm& invoice, HistoryStep step,
                   const data::InvoiceReading* known) {
  host::Session& session = invoice.form().session();
  const Value number = invoice.EntityLockTC.fieldValue("EntityID");
  // What the commit's question read serves while none of its tables has changed since.
  const bool reuse = known && !number.isBlank() && known->number == number &&
                     (known->copiesFound || !known->prior) && data::stillTrue(*known);
  // An earlier reading is trusted only for the same non-blank number, with its copies found if it
  // reports a prior state, and while stillTrue holds. Otherwise the prior state is looked up
  // afresh.
  const bool prior =
      reuse ? known->prior : !number.isBlank() && data::completePriorState(session, number);
  std::string_view name = data::kStepCommit;
  if (step == HistoryStep::kRollback) name = data::kStepRollback;
  if (step == HistoryStep::kDelete) name = data::kStepDelete;
  return writeEntry(
      invoice, name, "",
      [&](data::HistoryEntryWriter& w, const data::TableAt& m, const data::TableAt& d) -> Status {
        // The records compared: those the question read, or read here.
        data::InvoiceRecords readShared, readCopies;
        const data::InvoiceRecords& shared = reuse ? known->shared : readShared;
        const data::InvoiceRecords& copies = reuse ? known->copies : readCopies;
        if (!reuse) {
          // A delete with a prior state compares the copies with nothing, so it can skip reading
          // the shared records.
          if (step != HistoryStep::kDelete || !prior)
            HOST_RETURN_IF_ERROR(data::readInvoiceRecords(m, d, number, readShared));
          if (prior) HOST_RETURN_IF_ERROR(data::readPriorCopies(session, number, readCopies));
        }
        // With nothing to compare against, a commit or rollback writes the invoice as it stands,
        // and a delete adds nothing to the entry.
        if (!prior) {
          return step == HistoryStep::kDelete ? Status::ok()
                                              : data::writeStanding(w, m.schema, d.schema, shared);
        }
        // Old values are passed first, new ones second. If a field is 10 in the copies and 12 in
        // the shared tables, a commit records 10 to 12, a rollback 12 to 10, and a delete 10 to
        // nothing.
        switch (step) {
          case HistoryStep::kCommit:
            return data::writeDifference(w, m.schema, d.schema, copies, shared);
          case HistoryStep::kRollback:
            return data::writeDifference(w, m.schema, d.schema, shared, copies);
          case HistoryStep::kDelete:
            return data::writeDifference(w, m.schema, d.schema, copies, {});
        }
        return Status::ok();
      });
}

bool recordTakeover(shell::InvoiceForm& invoice, const std::string& fromUser) {
  host::form::Form& form = invoice.form();
  Status s;
  const TableSchema* history = historyTable(invoice, s);
  if (history) {
    s = data::writeTakeover(form.session(), *history, invoice.EntityLockTC.fieldValue("EntityID"),
                            form.GetNetUserName(), data::historyTime(form.env().now()), fromUser);
  }
  if (!s) form.session().errors().push(s);
  return s.isOk();
}

}  // namespace entity
