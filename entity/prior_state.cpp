#include "entity/prior_state.h"

#include "host/form/ui_object.h"
#include "host/table.h"
#include "shell/codes.h"

namespace entity {

using namespace host::form;
using namespace shell;

namespace {

std::string copyName(const host::TCursor& cursor) {
  return std::string(host::kPrivateAlias) + cursor.tableName();
}

// Removes the copy tables a failed save created: a partial copy would make a later rollback
// restore the wrong invoice, and an empty master copy would even delete it as if it were new.
void dropCopies(host::Session& session, host::Table* masterCopy, host::Table* detailCopy) {
  // The save's own failure is what the user is shown, not the cleanup's.
  const host::ErrorStackMark mark(session.errors());
  for (host::Table* copy : {masterCopy, detailCopy}) {
    if (copy && !copy->name().empty() && copy->isTable()) (void)copy->deleteTable();
  }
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

  host::TCursor MasterTC(session);
  if (!attach(MasterTC, Master)) return invoice.fatalError();
  host::Table MasterCopyTable(session);
  (void)host::createTableLike(session, copyName(MasterTC), MasterTC, 1, &MasterCopyTable);
  if (form.errorCode() != peOK) return invoice.fatalError();

  host::Table DetailCopyTable(session);
  host::TCursor MasterCopyTC(session), DetailCopyTC(session);
  auto failSave = [&] {
    (void)MasterCopyTC.close();
    (void)DetailCopyTC.close();
    dropCopies(session, &MasterCopyTable, &DetailCopyTable);
    return invoice.fatalError();
  };

  host::TCursor DetailTC(session);
  if (!attach(DetailTC, Detail)) return failSave();
  if (!DetailTC.dropGenFilter()) return failSave();
  (void)host::createTableLike(session, copyName(DetailTC), DetailTC, 1, &DetailCopyTable);
  if (form.errorCode() != peOK) return failSave();

  // A new invoice has no stored records: both copies stay empty.
  if (Master.recordStatus("New")) return true;

  if (!MasterCopyTC.open(MasterCopyTable) || !MasterCopyTC.edit() || !MasterCopyTC.insertRecord() ||
      !MasterCopyTC.copyRecord(MasterTC) || !MasterCopyTC.unlockRecord() || !MasterCopyTC.endEdit())
    return failSave();

  if (!DetailCopyTC.open(DetailCopyTable) || !DetailCopyTC.edit()) return failSave();
  const bool copied = DetailTC.scan([&](host::TCursor&) {
    return DetailCopyTC.insertRecord() && DetailCopyTC.copyRecord(DetailTC) &&
           DetailCopyTC.unlockRecord();
  });
  if (!copied || !DetailCopyTC.endEdit()) return failSave();

  if (!MasterCopyTC.close() || !DetailCopyTC.close()) return failSave();
  return true;
}

bool doRemovePriorState(InvoiceForm& invoice) {
  host::Session& session = invoice.form().session();
  host::TCursor TC(session);
  if (!attach(TC, invoice.object("Master"))) return invoice.fatalError();
  host::Table MasterCopyTable(session);
  if (!MasterCopyTable.attach(copyName(TC))) return invoice.fatalError();
  if (MasterCopyTable.isTable() && !MasterCopyTable.deleteTable()) return invoice.fatalError();

  if (!attach(TC, invoice.object("Detail"))) return invoice.fatalError();
  host::Table DetailCopyTable(session);
  if (!DetailCopyTable.attach(copyName(TC))) return invoice.fatalError();
  if (DetailCopyTable.isTable() && !DetailCopyTable.deleteTable()) return invoice.fatalError();
  return true;
}

}  // namespace entity
