// The host's default responses to the actions on a record and its fields: commit and undo a
// field, lock, post, release, cancel, insert and delete a record, search, edit mode.

#include "host/field_match.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/ui_object.h"
#include "host/view_read.h"

namespace host::form {

void Editor::onCommitField(Event& e) {
  if (!active() || !edit_.touched) return;
  DataView* fv = viewOf(*active());
  const int index = fieldIndex(*active());
  if (!fv || index < 0) return;
  Value value;
  const FieldType type = fv->schema().fields[static_cast<std::size_t>(index)].type;
  if (!check(e,
             parseTyped(edit_.text, type, formatOf(*active()), settings_, active()->name(), value)))
    return;
  if (!check(e, fv->setValue(index, std::move(value)))) return;
  resetEditText();
}

void Editor::onUndoField(Event&) {
  resetEditText();
  edit_.selectAll = true;
}

void Editor::onLockRecord(Event& e) {
  DataView* v = targetView(e);
  const bool activeInView = activeIn(v);
  if (!v || !needsEdit()) return;
  // The lock reads the record again: show what it holds now, where the caret is.
  if (check(e, v->lock()) && activeInView && !edit_.touched) rereadEditText();
}

// DataPostRecord keeps the record's lock, DataUnlockRecord releases it.
void Editor::onWriteRecord(Event& e) {
  DataView* v = targetView(e);
  const bool activeInView = activeIn(v);
  if (!v) return;
  if (activeInView && !commitField()) return (void)e.setErrorCode(UserError);
  if (check(e, e.id() == DataPostRecord ? v->post() : v->unlock()) && activeInView) resetEditText();
  if (v == detail_.get()) refreshView(*detail_);
}

void Editor::onCancelRecord(Event& e) {
  DataView* v = targetView(e);
  const bool activeInView = activeIn(v);
  if (!v) return;
  if (!check(e, v->cancel())) return;
  // Cancelled from the table frame, the master record's group lock ends too.
  if (v == master_.get() && !activeInView && master_->locked()) {
    if (!report(master_->cursor().unlockRecord())) return (void)e.setErrorCode(form_.errorCode());
  }
  if (v == master_.get() && detail_) refreshView(*detail_);
  if (activeInView) resetEditText();
}

void Editor::onInsertRecord(Event& e) {
  if (targetView(e) && needsEdit()) insertRecord(e);
}

void Editor::onDeleteRecord(Event& e) {
  DataView* v = targetView(e);
  const bool activeInView = activeIn(v);
  if (!v || !needsEdit()) return;
  if (!check(e, v->remove())) return;
  if (v == master_.get() && detail_) refreshView(*detail_);
  if (activeInView) resetEditText();
}

void Editor::onLookup(Event&) {
  form_.message("No lookup table is defined for " +
                (active() ? active()->name() : std::string("this field")));
}

void Editor::onSearch(Event& e) {
  if (targetView(e)) search(e);
}

void Editor::onRecalc(Event&) { refresh(); }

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
  if (v == master_.get() && detail_) refreshView(*detail_);
  resetEditText();
}

void Editor::search(Event& e) {
  if (!active()) return;
  DataView* v = viewOf(*active());
  const int index = fieldIndex(*active());
  if (!v || index < 0) return;
  const std::string answer = form_.msgInput("Search", "Find in " + active()->name() + ":");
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
  } else {
    StatusOr<std::optional<RowId>> first =
        findFirstInView(store, v->schema(), view, index, wanted, kind);
    if (!first) return (void)fail(e, first.status());
    found = *first;
  }
  if (!found) {
    const UIObject* data = dataObjectOf(*v);
    const std::string noun =
        data && !data->spec().recordName.empty() ? data->spec().recordName : "record";
    return form_.message("No " + noun + " matches \"" + answer + "\"");
  }
  if (!leaveRecord(*v, *dataObjectOf(*v), moveReason())) return (void)e.setErrorCode(UserError);
  if (Status moved = v->moveToRecord(*found); !moved) return (void)fail(e, moved);
  if (v == master_.get() && detail_) refreshView(*detail_);
  refreshView(*v);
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
