// The host's default responses: what a key, a menu command and each action do when no
// handler has ended the event.

#include <algorithm>

#include "host/field_match.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/ui_object.h"
#include "host/view_read.h"

namespace host::form {

namespace {

bool isPrintable(const KeyInput& key) { return !key.text.empty() && !key.ctrl && !key.alt; }
bool isField(const UIObject* o) { return o && o->is(ObjectClass::kField); }
}  // namespace

void Editor::registerResponses() {
  DefaultResponses& d = form_.defaults();
  d.setFallback(EventKind::kKeyPhysical, [this](Event& e) { onKeyPhysical(e); });
  d.setFallback(EventKind::kKeyChar, [this](Event& e) { onKeyChar(e); });
  d.setFallback(EventKind::kAction, [this](Event& e) { onAction(e); });
  d.setFallback(EventKind::kMenuAction, [this](Event& e) { onMenu(e); });
}

void Editor::deliverInput(Event& e) {
  // Input acts on what is stored now: another user may have changed or deleted the record
  // shown since the last event of this form. While a field is being edited its record is
  // this form's own (locked, or new), so the keys typed into it need no look.
  if (!edit_.touched) refresh();
  userInput_ = true;
  form_.deliverFromHost(e);
  userInput_ = false;
  refresh();
}

void Editor::pressKey(const KeyInput& key) {
  Event e(EventKind::kKeyPhysical, form_.active());
  e.setVCharCode(key.vk);
  e.setText(key.text);
  e.setModifiers(key.ctrl, key.alt, key.shift);
  deliverInput(e);
}

void Editor::menu(int actionId) {
  Event e(EventKind::kMenuAction, form_.active());
  e.setId(actionId);
  deliverInput(e);
}

bool Editor::requestClose() {
  Event e(EventKind::kMenuAction, form_.active());
  e.setId(MenuCanClose);
  deliverInput(e);
  return e.errorCode() == peOK;
}

void Editor::click(UIObject& object, std::optional<int> row) {
  UIObject* button = nullptr;
  for (UIObject* o = &object; o; o = o->container()) {
    if (o->is(ObjectClass::kButton)) button = o;
  }
  if (button) {
    Event e(EventKind::kPushButton, *button);
    deliverInput(e);
    return;
  }
  // A click on a field's label or edit region is a click on the field.
  UIObject* fieldObject = &object;
  while (fieldObject && !fieldObject->is(ObjectClass::kField))
    fieldObject = fieldObject->container();
  if (!fieldObject || !viewOf(*fieldObject)) return;
  UIObject& field = *fieldObject;
  // A click is no event of its own: the moves it makes raise theirs, and whatever they leave
  // on the error stack is shown as for any event the host delivers.
  refresh();
  userInput_ = true;
  bool ok = true;
  DataView* v = viewOf(field);
  if (v == detail_.get() && row && *row != detail_->currentRow()) {
    if (active() && viewOf(*active()) != detail_.get()) ok = focusIntoDetail(&field, UserMove);
    if (ok) ok = moveRow(*row, UserMove);
  }
  if (ok) ok = moveFocus(&field, UserMove, false);
  userInput_ = false;
  form_.finishHostEvent(!ok);
  refresh();
}

// ---- keys ----------------------------------------------------------------------------------

void Editor::onKeyPhysical(Event& e) {
  const int vk = e.vCharCode();
  const bool ctrl = e.isControlKeyDown(), shift = e.isShiftKeyDown();
  UIObject& on = form_.active();
  const bool inDetail = active() && viewOf(*active()) == detail_.get();
  auto raise = [&](int id) {
    if (!on.action(id)) e.setErrorCode(UserError);
  };
  if (ctrl && vk == VK_DELETE) return raise(DataDeleteRecord);
  if (ctrl && (vk == 'F' || vk == 'f')) return raise(DataSearch);
  if (ctrl && vk == VK_SPACE) return raise(DataLookup);
  switch (vk) {
    case VK_F9:
      return raise(DataToggleEdit);
    case VK_INSERT:
      return raise(DataInsertRecord);
    case VK_NEXT:
      return raise(inDetail ? DataNextSet : DataNextRecord);
    case VK_PRIOR:
      return raise(inDetail ? DataPriorSet : DataPriorRecord);
    case VK_DOWN:
      if (inDetail) raise(DataNextRecord);
      return;
    case VK_UP:
      if (inDetail) raise(DataPriorRecord);
      return;
    case VK_TAB:
      return raise(shift ? FieldBackward : FieldForward);
    case VK_RETURN:
      return raise(FieldForward);
    case VK_F4:
      if (!inDetail) raise(FieldGroupForward);
      return;
    case VK_F3:
      if (inDetail) raise(FieldGroupForward);
      return;
    case VK_ESCAPE:
      return raise(edit_.touched ? EditUndoField : DataCancelRecord);
    case VK_F10:
      return;
    case VK_HOME:
      edit_.caret = 0;
      edit_.selectAll = false;
      return;
    case VK_END:
      edit_.caret = edit_.text.size();
      edit_.selectAll = false;
      return;
    case VK_LEFT:
      edit_.selectAll = false;
      edit_.caret = previousCharStart(edit_.text, edit_.caret);
      return;
    case VK_RIGHT:
      edit_.selectAll = false;
      edit_.caret = nextCharStart(edit_.text, edit_.caret);
      return;
    default:
      break;
  }
  const KeyInput key{vk, e.text(), ctrl, e.isAltKeyDown(), shift};
  // Backspace and Delete change the text as a typed character does, so they pass the form as
  // character events too: a first change is seen before the host begins a record for it.
  const bool erases = (vk == VK_BACK || vk == VK_DELETE) && !ctrl && !key.alt;
  if (!isPrintable(key) && !erases) return;
  Event ch(EventKind::kKeyChar, on);
  ch.setVCharCode(vk);
  ch.setText(erases ? std::string() : key.text);
  ch.setModifiers(ctrl, key.alt, shift);
  form_.dispatcher().deliver(ch);
  if (ch.errorCode() != peOK) e.setErrorCode(ch.errorCode());
}

void Editor::onKeyChar(Event& e) {
  if (!isField(active())) return;
  if (!beginChange(e)) return;
  applyEdit(KeyInput{e.vCharCode(), e.text(), false, false, false});
}

// ---- menu ----------------------------------------------------------------------------------

void Editor::onMenu(Event& e) {
  if (e.id() == MenuCanClose) {
    // The form may close once nothing committed is left unposted: the field being edited and
    // the records are posted and released as for leaving edit mode; refused, it stays open.
    if (form_.isEdit() && !releaseRecords()) e.setErrorCode(UserError);
    return;
  }
  if (!form_.active().action(e.id())) e.setErrorCode(UserError);
}

// ---- actions -------------------------------------------------------------------------------

void Editor::onAction(Event& e) {
  const int id = e.id();
  UIObject& target = e.target();
  DataView* v = viewOf(target);
  if (!v && active()) v = viewOf(*active());
  const bool activeInView = active() && v && viewOf(*active()) == v;
  auto needsEdit = [&]() {
    if (form_.isEdit()) return true;
    form_.message(kBrowseHint);
    return false;
  };
  auto check = [&](const Status& s) {
    if (!s) fail(e, s);
    return s.isOk();
  };
  switch (id) {
    case EditCommitField: {
      if (!active() || !edit_.touched) return;
      DataView* fv = viewOf(*active());
      const int index = fieldIndex(*active());
      if (!fv || index < 0) return;
      Value value;
      const FieldType type = fv->schema().fields[static_cast<std::size_t>(index)].type;
      if (!check(parseTyped(edit_.text, type, formatOf(*active()), settings_, active()->name(),
                            value)))
        return;
      if (!check(fv->setValue(index, std::move(value)))) return;
      resetEditText();
      return;
    }
    case EditUndoField:
      resetEditText();
      edit_.selectAll = true;
      return;
    case DataLockRecord:
      if (!v || !needsEdit()) return;
      // The lock reads the record again: show what it holds now, where the caret is.
      if (check(v->lock()) && activeInView && !edit_.touched) rereadEditText();
      return;
    case DataPostRecord:
    case DataUnlockRecord:
      if (!v) return;
      if (activeInView && !commitField()) return (void)e.setErrorCode(UserError);
      if (check(id == DataPostRecord ? v->post() : v->unlock()) && activeInView) resetEditText();
      if (v == detail_.get()) (void)detail_->refresh();
      return;
    case DataCancelRecord:
      if (!v) return;
      if (check(v->cancel())) {
        // Cancelled from the table frame, the master record's group lock ends too.
        if (v == master_.get() && !activeInView && master_->locked() &&
            !master_->cursor().unlockRecord())
          return (void)e.setErrorCode(form_.errorCode());
        if (v == master_.get() && detail_) (void)detail_->refresh();
        if (activeInView) resetEditText();
      }
      return;
    case DataInsertRecord:
      if (v && needsEdit()) insertRecord(e);
      return;
    case DataDeleteRecord:
      if (!v || !needsEdit()) return;
      if (check(v->remove())) {
        if (v == master_.get() && detail_) (void)detail_->refresh();
        if (activeInView) resetEditText();
      }
      return;
    case DataLookup:
      form_.message("No lookup table is defined for " +
                    (active() ? active()->name() : std::string("this field")));
      return;
    case DataToggleEdit:
      toggleEdit(e);
      return;
    case DataSearch:
      if (v) search(e);
      return;
    case DataRecalc:
      refresh();
      return;
    case DataBeginFirstField: {
      // The first field of the first record of the target's own data object.
      DataView& on = v ? *v : *master_;
      const bool ok = &on == detail_.get() ? moveRow(0, moveReason())
                                           : moveRecord(on, DataView::Move::kFirst, moveReason());
      if (!ok) return (void)e.setErrorCode(UserError);
      const std::vector<UIObject*> tab = tabFields(&on);
      if (!tab.empty() && !moveFocus(tab.front(), moveReason(), true)) e.setErrorCode(UserError);
      return;
    }
    case DataNextRecord:
    case DataPriorRecord:
    case DataBegin:
    case DataEnd:
    case DataNextSet:
    case DataPriorSet: {
      if (!v) return;
      bool ok = true;
      if (v == detail_.get()) {
        const int current = detail_->currentRow(),
                  last = static_cast<int>(detail_->storedRows().size());
        const int page = detail_->rowsShown();
        int row = current;
        if (id == DataNextRecord) row = current + 1;
        if (id == DataPriorRecord) row = current - 1;
        if (id == DataNextSet) row = std::min(current + page, last > 0 ? last - 1 : 0);
        if (id == DataPriorSet) row = current - page;
        if (id == DataBegin) row = 0;
        if (id == DataEnd) row = last > 0 ? last - 1 : 0;
        // Only Down from the last line in edit mode offers the blank line after it.
        const int maxRow = (id == DataNextRecord && form_.isEdit()) ? last : std::max(0, last - 1);
        row = std::clamp(row, 0, std::max(maxRow, 0));
        if (row != current) ok = moveRow(row, moveReason());
      } else {
        const DataView::Move how = id == DataBegin ? DataView::Move::kFirst
                                   : id == DataEnd ? DataView::Move::kLast
                                   : (id == DataNextRecord || id == DataNextSet)
                                       ? DataView::Move::kNext
                                       : DataView::Move::kPrior;
        ok = moveRecord(*v, how, moveReason());
      }
      if (!ok) e.setErrorCode(UserError);
      return;
    }
    case FieldForward:
      fieldStep(e, +1);
      return;
    case FieldBackward:
      fieldStep(e, -1);
      return;
    case FieldFirst: {
      const std::vector<UIObject*> tab = tabFields(active() ? viewOf(*active()) : master_.get());
      if (!tab.empty() && !moveFocus(tab.front(), moveReason(), true)) e.setErrorCode(UserError);
      return;
    }
    case FieldGroupForward:
    case FieldGroupBackward: {
      const bool inDetail = active() && viewOf(*active()) == detail_.get();
      const std::vector<UIObject*> tab = tabFields(inDetail ? master_.get() : detail_.get());
      if (tab.empty()) return;
      const bool ok = inDetail ? focusIntoMaster(tab.front(), moveReason())
                               : focusIntoDetail(tab.front(), moveReason());
      if (!ok) e.setErrorCode(UserError);
      return;
    }
    default:
      return;  // the form's own actions, and those the host does nothing for
  }
}

int Editor::moveReason() const {
  return userInput_ && form_.dispatcher().depth() <= 2 ? UserMove : ProgramMove;
}

// ---- moves ---------------------------------------------------------------------------------

// Every move to another record of the same object may be refused: the form decides on it,
// whether or not the record was changed. A changed or locked record is then posted and
// released, and that may be refused too.
bool Editor::leaveRecord(DataView& view, UIObject& destination, int reason) {
  if (!commitField()) return false;
  UIObject* record = recordObjectOf(view);
  Event depart(EventKind::kCanDepart, *record);
  depart.setMove(record, &destination, reason);
  form_.dispatcher().deliver(depart);
  if (depart.errorCode() != peOK) return false;
  // Leaving the master record leaves its line item being entered too: it is posted, or the
  // move is refused, never dropped unseen when the table frame follows the master.
  if (&view == master_.get() && detail_ &&
      (detail_->modified() || detail_->inserting() || detail_->locked())) {
    UIObject& line =
        (active() && viewOf(*active()) == detail_.get()) ? *active() : *recordObjectOf(*detail_);
    if (!line.action(DataUnlockRecord)) return false;
  }
  if (!(view.modified() || view.locked() || view.inserting())) return true;
  UIObject& on = (active() && viewOf(*active()) == &view) ? *active() : *record;
  return on.action(DataUnlockRecord);
}

bool Editor::moveRecord(DataView& view, DataView::Move how, int reason) {
  if (!leaveRecord(view, *dataObjectOf(view), reason)) return false;
  bool moved = false;
  Status s = view.move(how, moved);
  if (!s) {
    form_.errorLog(s.code(), s.message());
    return false;
  }
  if (&view == master_.get() && detail_) (void)detail_->refresh();
  if (!moved)
    form_.message(how == DataView::Move::kNext || how == DataView::Move::kLast
                      ? "At the last record"
                      : "At the first record");
  if (!edit_.touched) resetEditText();
  return true;
}

bool Editor::moveRow(int row, int reason) {
  if (row == detail_->currentRow()) return true;
  if (!leaveRecord(*detail_, *detailObject_, reason)) return false;
  Status s = detail_->moveToRow(std::min(row, static_cast<int>(detail_->storedRows().size())));
  if (!s) {
    form_.errorLog(s.code(), s.message());
    return false;
  }
  resetEditText();
  return true;
}

// Leaving one data object's record for the other's: the move may be refused, then the record
// left is written with `writeAction` when `needsWrite`.
bool Editor::leaveForOtherGroup(DataView& from, DataView& to, int reason, bool needsWrite,
                                int writeAction) {
  if (!commitField()) return false;
  UIObject* record = recordObjectOf(from);
  Event depart(EventKind::kCanDepart, *record);
  depart.setMove(record, recordObjectOf(to), reason);
  form_.dispatcher().deliver(depart);
  if (depart.errorCode() != peOK) return false;
  if (!needsWrite) return true;
  UIObject& on = (active() && viewOf(*active()) == &from) ? *active() : *record;
  return on.action(writeAction);
}

bool Editor::focusIntoDetail(UIObject* field, int reason) {
  // A new or changed invoice is posted, and stays locked, before its lines can be entered;
  // the text being typed counts as a change once committed.
  if (!commitField()) return false;
  const bool post = !master_->blankRecord() && (master_->isNew() || master_->modified());
  if (!leaveForOtherGroup(*master_, *detail_, reason, post, DataPostRecord)) return false;
  (void)detail_->refresh();
  focus(field, true);
  return true;
}

bool Editor::focusIntoMaster(UIObject* field, int reason) {
  if (!commitField()) return false;
  const bool release = detail_->inserting() || detail_->modified() || detail_->locked();
  if (!leaveForOtherGroup(*detail_, *master_, reason, release, DataUnlockRecord)) return false;
  focus(field, true);
  return true;
}

bool Editor::moveFocus(UIObject* field, int reason, bool selectAll) {
  if (!field || field == active()) {
    if (field) edit_.selectAll = selectAll;
    return true;
  }
  DataView* from = active() ? viewOf(*active()) : nullptr;
  DataView* to = viewOf(*field);
  if (from == master_.get() && to == detail_.get()) {
    if (!focusIntoDetail(field, reason)) return false;
  } else if (from == detail_.get() && to == master_.get()) {
    if (!focusIntoMaster(field, reason)) return false;
  } else {
    if (!commitField()) return false;
    focus(field, selectAll);
  }
  edit_.selectAll = selectAll;
  return true;
}

void Editor::fieldStep(Event& e, int direction) {
  const std::vector<UIObject*> tab = tabFields(nullptr);
  if (tab.empty() || !active()) return;
  auto at = std::find(tab.begin(), tab.end(), active());
  DataView* here = viewOf(*active());
  bool ok = true;
  if (at == tab.end()) {
    // A field Tab does not stop at: go to its record's first stop.
    const std::vector<UIObject*> own = tabFields(here);
    if (!own.empty()) ok = moveFocus(own.front(), moveReason(), true);
  } else {
    const long next = (at - tab.begin()) + direction;
    const std::vector<UIObject*> detailTab = tabFields(detail_.get());
    if (here == detail_.get() && direction > 0 && next >= static_cast<long>(tab.size())) {
      // Past the last column: on to the next line item, or the blank one after the last.
      const int row = detail_->currentRow() + 1;
      if (detail_->inserting()) {
        // A new line is posted and a blank one offered after it.
        ok = leaveRecord(*detail_, *detailObject_, moveReason());
        if (ok) {
          detail_->offerBlank();
          ok = moveFocus(detailTab.front(), moveReason(), true);
          resetEditText();
        }
      } else if (row <= static_cast<int>(detail_->storedRows().size()) && !detail_->blankRecord()) {
        ok = moveRow(row, moveReason()) && moveFocus(detailTab.front(), moveReason(), true);
      }
    } else if (here == detail_.get() && direction < 0 &&
               viewOf(*tab[static_cast<std::size_t>(std::max(0L, next))]) != detail_.get() &&
               detail_->currentRow() > 0) {
      ok = moveRow(detail_->currentRow() - 1, moveReason()) &&
           moveFocus(detailTab.back(), moveReason(), true);
    } else if (next >= 0 && next < static_cast<long>(tab.size())) {
      ok = moveFocus(tab[static_cast<std::size_t>(next)], moveReason(), true);
    }
  }
  if (!ok) e.setErrorCode(UserError);
}

void Editor::insertRecord(Event& e) {
  DataView* v = viewOf(e.target());
  if (!v && active()) v = viewOf(*active());
  if (!v) return;
  if (v->blankRecord()) {
    if (Status s = v->begin(); !s) fail(e, s);
    return;
  }
  if (!leaveRecord(*v, *dataObjectOf(*v), moveReason())) return (void)e.setErrorCode(UserError);
  v->offerBlank();
  if (v == master_.get() && detail_) (void)detail_->refresh();
  resetEditText();
}

void Editor::search(Event& e) {
  if (!active()) return;
  DataView* v = viewOf(*active());
  const int index = fieldIndex(*active());
  if (!v || index < 0) return;
  const std::string answer = form_.msgQuestion("Search", "Find in " + active()->name() + ":");
  Value wanted;
  const FieldType type = v->schema().fields[static_cast<std::size_t>(index)].type;
  if (Status parsed =
          parseTyped(answer, type, formatOf(*active()), settings_, active()->name(), wanted);
      !parsed) {
    return (void)fail(e, parsed);
  }
  TableStore& store = *v->cursor().table().store;
  const ViewSpec& view = v->cursor().view();
  const FieldMatch kind = wanted.isText() ? FieldMatch::kTextPrefix : FieldMatch::kEqual;
  std::optional<RowId> found;
  // On the field the object is ordered by (the key), the first match is where the value would
  // sort: one seek in the index, whatever the table's size. On any other field the store
  // makes the scan and hands back only the record found.
  const bool seek =
      view.restriction.empty() && (view.order.empty() ? (index == 0 && v->schema().keyFields >= 1)
                                                      : view.order.front() == index);
  if (seek) {
    StoredRow probe{0, std::vector<Value>(v->schema().fields.size())};
    probe.values[static_cast<std::size_t>(index)] = wanted;
    std::vector<StoredRow> rows;
    Status s = readView(store, v->schema(), view, Seek::kAtOrAfter, &probe, 1, rows);
    if (!s) return (void)fail(e, s);
    if (!rows.empty() &&
        fieldMatches(rows.front().values[static_cast<std::size_t>(index)], wanted, kind))
      found = rows.front().id;
  } else if (Status s = findFirstInView(store, v->schema(), view, index, wanted, kind, found); !s) {
    return (void)fail(e, s);
  }
  if (!found) return form_.message("No record of " + v->table() + " matches \"" + answer + "\"");
  if (!leaveRecord(*v, *dataObjectOf(*v), moveReason())) return (void)e.setErrorCode(UserError);
  if (Status moved = v->moveToRecord(*found); !moved) return (void)fail(e, moved);
  if (v == master_.get() && detail_) (void)detail_->refresh();
  (void)v->refresh();
  resetEditText();
}

bool Editor::releaseRecords() {
  if (!commitField()) return false;
  for (DataView* v : {detail_.get(), master_.get()}) {
    if (!v || !(v->modified() || v->inserting() || v->locked())) continue;
    UIObject& on = (active() && viewOf(*active()) == v) ? *active() : *recordObjectOf(*v);
    if (!on.action(DataUnlockRecord)) return false;
  }
  return true;
}

void Editor::toggleEdit(Event& e) {
  if (!form_.isEdit()) {
    form_.setEdit(true);
    form_.message("Edit mode");
    return;
  }
  if (!releaseRecords()) return (void)e.setErrorCode(UserError);
  form_.setEdit(false);
  form_.message(kBrowseHint);
}

}  // namespace host::form
