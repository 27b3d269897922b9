// The host's default responses: what a key and a menu command do when no handler has ended
// the event, and the table that gives each action its response (editor_record_responses.cpp,
// editor_move_responses.cpp).

#include <algorithm>
#include <iterator>

#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/ui_object.h"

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

bool Editor::refusedAfterLoss() {
  // An input that first meets the loss is told it as its failure; the ones after are refused.
  if (!lossTold_ || !form_.session().connectionKnownLost()) return false;
  form_.message(form_.session().checkConnection().message());
  return true;
}

void Editor::deliverInput(Event& e) {
  if (refusedAfterLoss()) return;
  // Input acts on what is stored now: another user may have changed or deleted the record
  // shown since the last event of this form. While a field is being edited its record is
  // this form's own (locked, or new), so the keys typed into it need no look.
  const bool wasEditing = edit_.touched;
  if (!wasEditing) refresh();
  userInput_ = true;
  form_.deliverFromHost(e);
  userInput_ = false;
  if (form_.session().connectionKnownLost()) lossTold_ = true;
  // A key that left the field being edited as it was (a character typed into it) changed
  // nothing stored: the look at the store waits for the key that ends the edit.
  if (!(wasEditing && edit_.touched)) refresh();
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
  // A form whose connection is lost closes all the same (onMenu); what was not yet stored is
  // lost with the connection, which the user is told once, in the logic's words if it has its
  // own (they lie on top).
  if (Status lost = form_.session().checkConnection(); !lost)
    form_.session().errors().pushEventFailure(lost.code(), lost.message());
  else if (!edit_.touched)
    refresh();
  userInput_ = true;
  form_.deliverFromHost(e);
  userInput_ = false;
  const bool mayClose = e.errorCode() == peOK;
  // Only a form that stays open shows the store again: a read failing after the close was
  // granted (the connection lost) would be one more message as the form goes.
  if (!mayClose) refresh();
  return mayClose;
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
  (void)asInput([&] {
    bool ok = true;
    if (viewOf(field) == detail_.get() && row && *row != detail_->currentRow()) {
      if (active() && viewOf(*active()) != detail_.get()) ok = focusIntoDetail(&field, UserMove);
      if (ok) ok = moveRow(*row, UserMove);
    }
    if (ok) ok = moveFocus(&field, UserMove, Selection::kCaretAtEnd);
    // A click puts the caret at the end of the text the field shows, also in the field that
    // already has the focus.
    if (ok && active() == &field) edit_.caret = edit_.text.size();
    return ok;
  });
}

bool Editor::asInput(const std::function<bool()>& moves) {
  if (refusedAfterLoss()) return false;
  refresh();
  userInput_ = true;
  const bool ok = moves();
  userInput_ = false;
  if (form_.session().connectionKnownLost()) lossTold_ = true;
  form_.finishHostEvent(!ok);
  refresh();
  return ok;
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
  const EditState before = edit_;
  applyEdit(KeyInput{e.vCharCode(), e.text(), false, false, false});
  // A key that would make the text longer than the field holds is refused as it is typed,
  // not only when the field is committed.
  if (Status fits = fitsField(*active(), edit_.text); !fits) {
    edit_ = before;
    form_.message(fits.message());
  }
}

// ---- menu ----------------------------------------------------------------------------------

void Editor::onMenu(Event& e) {
  if (e.id() == MenuCanClose) {
    // The form may close once nothing committed is left unposted: the field being edited and
    // the records are posted and released as for leaving edit mode; refused, it stays open.
    // With the connection lost nothing can be posted, and the server has released the records
    // with it: the form closes.
    if (form_.isEdit() && !form_.session().connectionKnownLost() && !releaseRecords())
      e.setErrorCode(UserError);
    return;
  }
  if (!form_.active().action(e.id())) e.setErrorCode(UserError);
}

// ---- actions -------------------------------------------------------------------------------

std::span<const Editor::ActionResponse> Editor::actionResponses() {
  // By action id, for the lookup; each entry is a row of the table of default responses in
  // docs/host.md.
  static constexpr ActionResponse kResponses[] = {
      {EditCommitField, &Editor::onCommitField},
      {EditUndoField, &Editor::onUndoField},
      {FieldForward, &Editor::onFieldForward},
      {FieldBackward, &Editor::onFieldBackward},
      {FieldGroupForward, &Editor::onFieldGroup},
      {FieldFirst, &Editor::onFieldFirst},
      {FieldGroupBackward, &Editor::onFieldGroup},
      {DataNextRecord, &Editor::onRecordMove},
      {DataPriorRecord, &Editor::onRecordMove},
      {DataBegin, &Editor::onRecordMove},
      {DataEnd, &Editor::onRecordMove},
      {DataNextSet, &Editor::onRecordMove},
      {DataPriorSet, &Editor::onRecordMove},
      {DataLockRecord, &Editor::onLockRecord},
      {DataUnlockRecord, &Editor::onWriteRecord},
      {DataCancelRecord, &Editor::onCancelRecord},
      {DataInsertRecord, &Editor::onInsertRecord},
      {DataDeleteRecord, &Editor::onDeleteRecord},
      {DataLookup, &Editor::onLookup},
      {DataToggleEdit, &Editor::toggleEdit},
      {DataSearch, &Editor::onSearch},
      {DataPostRecord, &Editor::onWriteRecord},
      {DataBeginFirstField, &Editor::onBeginFirstField},
      {DataRecalc, &Editor::onRecalc},
  };
  static_assert(
      std::is_sorted(std::begin(kResponses), std::end(kResponses),
                     [](const ActionResponse& a, const ActionResponse& b) { return a.id < b.id; }));
  return kResponses;
}

void Editor::onAction(Event& e) {
  const std::span<const ActionResponse> responses = actionResponses();
  const auto it =
      std::lower_bound(responses.begin(), responses.end(), e.id(),
                       [](const ActionResponse& response, int id) { return response.id < id; });
  // The form's own actions, and those the host does nothing for, have no response.
  if (it != responses.end() && it->id == e.id()) (this->*it->respond)(e);
}

DataView* Editor::targetView(Event& e) {
  DataView* v = viewOf(e.target());
  if (!v && active()) v = viewOf(*active());
  return v;
}

bool Editor::activeIn(const DataView* v) { return active() && v && viewOf(*active()) == v; }

bool Editor::needsEdit() {
  if (form_.isEdit()) return true;
  form_.message(kBrowseHint);
  return false;
}

bool Editor::check(Event& e, const Status& s) {
  // A response that succeeded leaves the top reading kOk, as a host operation does.
  if (!s) {
    fail(e, s);
  } else {
    form_.session().errors().noteSuccess();
  }
  return s.isOk();
}

int Editor::moveReason() const {
  return userInput_ && form_.dispatcher().depth() <= 2 ? UserMove : ProgramMove;
}

}  // namespace host::form
