#include "entity/prior_state.h"

#include "data/invoice_tables.h"
#include "host/form/ui_object.h"
#include "host/table.h"
#include "host/transaction.h"
#include "shell/codes.h"

namespace entity {

using namespace host::form;
using namespace shell;

namespace {

std::string copyName(const host::TCursor& cursor) {
  return data::copyTableName(cursor.tableName());
}

std::string priorStateName() { return data::copyTableName(data::kPriorStateTable); }

// Removes what a failed save may have left beside its undone transaction: copy tables of an
// earlier lock, which no rollback of this invoice may restore from.
void dropCopies(host::Session& session, host::Table* masterCopy, host::Table* detailCopy) {
  // The save's own failure is what the user is shown, not the cleanup's.
  const host::ErrorStackMark mark(session.errors());
  host::Table marker(session);
  if (marker.attach(priorStateName()) && marker.isTable()) (void)marker.deleteTable();
  for (host::Table* copy : {masterCopy, detailCopy}) {
    if (copy && !copy->name().empty() && copy->isTable()) (void)copy->deleteTable();
  }
}

// The record that vouches for the copies, written last: the invoice and whether it was new.
bool writePriorStateRecord(host::Session& session, const host::Value& invoice, bool wasNew) {
  host::Table marker(session);
  if (!marker.attach(priorStateName())) return false;
  if (marker.isTable() && !marker.deleteTable()) return false;
  if (const host::Status s = host::createTable(session, priorStateName(), data::priorStateSchema());
      !s) {
    session.errors().push(s);
    return false;
  }
  host::TCursor c(session);
  return c.open(priorStateName()) && c.edit() && c.insertRecord() &&
         c.setFieldValue("EntityID", invoice) &&
         c.setFieldValue("WasNew", host::Value::integer(wasNew ? 1 : 0)) && c.unlockRecord() &&
         c.close();
}

}  // namespace

bool doSavePriorState(InvoiceForm& invoice) {
  Form& form = invoice.form();
  host::Session& session = form.session();
  if (!invoice.isEdit()) {
    form.errorLog(UserError, "Save prior state requires edit mode");
    return invoice.fatalError();
  }
  UIObject& Master = invoice.object("Master");
  UIObject& Detail = invoice.object("Detail");

  // The copies are written whole or not at all: one transaction of the private tables.
  host::Transaction copies(session, host::Transaction::Tables::kPrivate);
  if (!copies.begin()) return invoice.fatalError();

  host::TCursor MasterTC(session);
  if (!attach(MasterTC, Master)) return invoice.fatalError();
  host::Table MasterCopyTable(session);
  (void)host::createTableLike(session, copyName(MasterTC), MasterTC, 1, &MasterCopyTable);
  if (form.errorCode() != peOK) {
    copies.rollback();
    return invoice.fatalError();
  }

  host::Table DetailCopyTable(session);
  host::TCursor MasterCopyTC(session), DetailCopyTC(session);
  auto failSave = [&] {
    (void)MasterCopyTC.close();
    (void)DetailCopyTC.close();
    copies.rollback();
    dropCopies(session, &MasterCopyTable, &DetailCopyTable);
    return invoice.fatalError();
  };

  host::TCursor DetailTC(session);
  if (!attach(DetailTC, Detail)) return failSave();
  if (!DetailTC.dropGenFilter()) return failSave();
  (void)host::createTableLike(session, copyName(DetailTC), DetailTC, 1, &DetailCopyTable);
  if (form.errorCode() != peOK) return failSave();

  // A new invoice has no stored records: both copies stay empty.
  const bool wasNew = Master.recordStatus("New");
  if (!wasNew) {
    if (!MasterCopyTC.open(MasterCopyTable) || !MasterCopyTC.edit() ||
        !MasterCopyTC.insertRecord() || !MasterCopyTC.copyRecord(MasterTC) ||
        !MasterCopyTC.unlockRecord() || !MasterCopyTC.endEdit())
      return failSave();

    if (!DetailCopyTC.open(DetailCopyTable) || !DetailCopyTC.edit()) return failSave();
    const bool copied = DetailTC.scan([&](host::TCursor&) {
      return DetailCopyTC.insertRecord() && DetailCopyTC.copyRecord(DetailTC) &&
             DetailCopyTC.unlockRecord();
    });
    if (!copied || !DetailCopyTC.endEdit()) return failSave();
    if (!MasterCopyTC.close() || !DetailCopyTC.close()) return failSave();
  }

  if (!writePriorStateRecord(session, invoice.object("InvoiceNumber").value(), wasNew) ||
      !copies.commit())
    return failSave();
  return true;
}

bool readPriorState(InvoiceForm& invoice, bool& wasNew) {
  host::Session& session = invoice.form().session();
  // A prior state that cannot be read is as good as none: the caller says so itself.
  const host::ErrorStackMark mark(session.errors());
  host::Table marker(session);
  if (!marker.attach(priorStateName()) || !marker.isTable()) return false;
  host::TCursor c(session);
  if (!c.open(priorStateName()) || c.isEmpty()) return false;
  const host::Value held = invoice.EntityLockTC.fieldValue("EntityID");
  const bool mine = !held.isBlank() && c.fieldValue("EntityID") == held;
  wasNew = c.fieldValue("WasNew").numeric() != 0;
  (void)c.close();
  return mine;
}

bool doRemovePriorState(InvoiceForm& invoice) {
  host::Session& session = invoice.form().session();
  // The copies go together, in one transaction of the private tables (one commit, not one per
  // table); should it fail, they all stay, for the next save to replace.
  host::Transaction removal(session, host::Transaction::Tables::kPrivate);
  if (!removal.begin()) return invoice.fatalError();
  // What vouches for the copies goes first: copies half removed are never taken as whole.
  host::Table PriorStateTable(session);
  if (!PriorStateTable.attach(priorStateName())) return invoice.fatalError();
  if (PriorStateTable.isTable() && !PriorStateTable.deleteTable()) return invoice.fatalError();

  host::TCursor TC(session);
  if (!attach(TC, invoice.object("Master"))) return invoice.fatalError();
  host::Table MasterCopyTable(session);
  if (!MasterCopyTable.attach(copyName(TC))) return invoice.fatalError();
  if (MasterCopyTable.isTable() && !MasterCopyTable.deleteTable()) return invoice.fatalError();

  if (!attach(TC, invoice.object("Detail"))) return invoice.fatalError();
  host::Table DetailCopyTable(session);
  if (!DetailCopyTable.attach(copyName(TC))) return invoice.fatalError();
  if (DetailCopyTable.isTable() && !DetailCopyTable.deleteTable()) return invoice.fatalError();
  if (!removal.commit()) return invoice.fatalError();
  return true;
}

}  // namespace entity
