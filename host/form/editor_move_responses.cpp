// The host's default responses to the actions that move: to another record of a data object,
// to another field, to the other group; and the moves themselves, each of which the form may
// refuse.

#include <algorithm>

#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/ui_object.h"

namespace host::form {

void Editor::onBeginFirstField(Event& e) {
  // The first field of the first record of the target's own data object.
  DataView* v = targetView(e);
  DataView& on = v ? *v : *master_;
  const bool ok = &on == detail_.get() ? moveRow(0, moveReason())
                                       : moveRecord(on, DataView::Move::kFirst, moveReason());
  if (!ok) return (void)e.setErrorCode(UserError);
  const std::vector<UIObject*> tab = tabFields(&on);
  if (!tab.empty() && !moveFocus(tab.front(), moveReason(), Selection::kWholeText))
    e.setErrorCode(UserError);
}

// DataNextRecord, DataPriorRecord, DataBegin, DataEnd, DataNextSet, DataPriorSet: in the table
// frame a set is a page of lines.
void Editor::onRecordMove(Event& e) {
  const int id = e.id();
  DataView* v = targetView(e);
  if (!v) return;
  bool ok = true;
  if (v == detail_.get() && detail_->inserting() && (id == DataNextRecord || id == DataNextSet)) {
    // Past the line being entered, which is the last: it is posted as any move off it is,
    // and a blank one is offered after it, the column kept.
    ok = leaveRecord(*detail_, *detailObject_, moveReason());
    if (ok) {
      detail_->offerBlank();
      resetEditText();
    }
  } else if (v == detail_.get()) {
    const int current = detail_->currentRow(),
              last = static_cast<int>(detail_->storedRows().size());
    const int page = detail_->rowsShown();
    int row = current;
    if (id == DataNextRecord) row = current + 1;
    if (id == DataPriorRecord) row = current - 1;
    // A page down stops at the last line; from the last line it goes on to the blank one.
    if (id == DataNextSet)
      row = current >= last - 1 ? current + 1 : std::min(current + page, last - 1);
    if (id == DataPriorSet) row = current - page;
    if (id == DataBegin) row = 0;
    if (id == DataEnd) row = last > 0 ? last - 1 : 0;
    // Only Down and PgDn from the last line in edit mode offer the blank line after it.
    const bool offersBlank = form_.isEdit() && (id == DataNextRecord || id == DataNextSet);
    const int maxRow = offersBlank ? last : std::max(0, last - 1);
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
}

void Editor::onFieldForward(Event& e) { fieldStep(e, +1); }

void Editor::onFieldBackward(Event& e) { fieldStep(e, -1); }

void Editor::onFieldFirst(Event& e) {
  const std::vector<UIObject*> tab = tabFields(active() ? viewOf(*active()) : master_.get());
  if (!tab.empty() && !moveFocus(tab.front(), moveReason(), Selection::kWholeText))
    e.setErrorCode(UserError);
}

// FieldGroupForward and FieldGroupBackward alike: there are two groups, so either goes to the
// other one.
void Editor::onFieldGroup(Event& e) {
  const bool inDetail = active() && viewOf(*active()) == detail_.get();
  const std::vector<UIObject*> tab = tabFields(inDetail ? master_.get() : detail_.get());
  if (tab.empty()) return;
  const bool ok = inDetail ? focusIntoMaster(tab.front(), moveReason())
                           : focusIntoDetail(tab.front(), moveReason());
  if (!ok) e.setErrorCode(UserError);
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
  const StatusOr<bool> moved = view.move(how);
  if (!moved) {
    form_.errorLog(moved.status().code(), moved.status().message());
    return false;
  }
  if (&view == master_.get() && detail_) refreshView(*detail_);
  if (!*moved)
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
// left is written with `writeAction`, if any.
bool Editor::leaveForOtherGroup(DataView& from, DataView& to, int reason,
                                std::optional<int> writeAction) {
  if (!commitField()) return false;
  UIObject* record = recordObjectOf(from);
  Event depart(EventKind::kCanDepart, *record);
  depart.setMove(record, recordObjectOf(to), reason);
  form_.dispatcher().deliver(depart);
  if (depart.errorCode() != peOK) return false;
  if (!writeAction) return true;
  UIObject& on = (active() && viewOf(*active()) == &from) ? *active() : *record;
  return on.action(*writeAction);
}

bool Editor::focusIntoDetail(UIObject* field, int reason) {
  // A new or changed invoice is posted, and stays locked, before its lines can be entered;
  // the text being typed counts as a change once committed.
  if (!commitField()) return false;
  const bool post = !master_->blankRecord() && (master_->isNew() || master_->modified());
  if (!leaveForOtherGroup(*master_, *detail_, reason,
                          post ? std::optional<int>(DataPostRecord) : std::nullopt))
    return false;
  refreshView(*detail_);
  focus(field, Selection::kWholeText);
  return true;
}

bool Editor::focusIntoMaster(UIObject* field, int reason) {
  if (!commitField()) return false;
  const bool release = detail_->inserting() || detail_->modified() || detail_->locked();
  if (!leaveForOtherGroup(*detail_, *master_, reason,
                          release ? std::optional<int>(DataUnlockRecord) : std::nullopt))
    return false;
  focus(field, Selection::kWholeText);
  return true;
}

bool Editor::moveFocus(UIObject* field, int reason, Selection selection) {
  const bool selectAll = selection == Selection::kWholeText;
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
    focus(field, selection);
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
    if (!own.empty()) ok = moveFocus(own.front(), moveReason(), Selection::kWholeText);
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
          ok = moveFocus(detailTab.front(), moveReason(), Selection::kWholeText);
          resetEditText();
        }
      } else if (row <= static_cast<int>(detail_->storedRows().size()) && !detail_->blankRecord()) {
        ok = moveRow(row, moveReason()) &&
             moveFocus(detailTab.front(), moveReason(), Selection::kWholeText);
      }
    } else if (here == detail_.get() && direction < 0 &&
               viewOf(*tab[static_cast<std::size_t>(std::max(0L, next))]) != detail_.get() &&
               detail_->currentRow() > 0) {
      ok = moveRow(detail_->currentRow() - 1, moveReason()) &&
           moveFocus(detailTab.back(), moveReason(), Selection::kWholeText);
    } else if (next >= 0 && next < static_cast<long>(tab.size())) {
      ok = moveFocus(tab[static_cast<std::size_t>(next)], moveReason(), Selection::kWholeText);
    }
  }
  if (!ok) e.setErrorCode(UserError);
}

}  // namespace host::form
