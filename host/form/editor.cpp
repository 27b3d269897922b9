/*
 * Runs the editing side of a form: two data views, one for the master object and one for the table
 * frame linked to it, plus the text being typed into the field that has the focus. open() builds
 * the views, links the second to the first and sets the focus; until then both view pointers are
 * null. Most methods take a screen object, and viewOf() turns it into its view. Typed text lives
 * in edit_ until commitField() sends it on, and displayText() shows it in place of the stored
 * value meanwhile. refresh() rereads both views and spares text the user has touched.
 */
#include "host/form/editor.h"

#include <algorithm>

#include "host/form/form.h"
#include "host/form/services.h"
#include "host/form/shown_text.h"
#include "host/form/ui_object.h"

namespace host::form {

namespace {

// Walks depth first with the root included, so the root itself can be the match. An empty `table`
// matches an object of the class whatever its table.
UIObject* firstOfClass(UIObject& root, ObjectClass cls, std::string_view table) {
  std::vector<UIObject*> stack{&root};
  while (!stack.empty()) {
    UIObject* o = stack.back();
    stack.pop_back();
    if (o->is(cls) && (table.empty() || equalsIgnoreCase(o->spec().table, table))) return o;
    // Pushed in reverse, so that the first child is popped first and the search follows the
    // children's own order.
    for (auto it = o->children().rbegin(); it != o->children().rend(); ++it)
      stack.push_back(it->get());
  }
  return nullptr;
}

}  // namespace

Editor::Editor(Form& form, RegionalSettings settings)
    : form_(form), settings_(std::move(settings)) {}

Editor::~Editor() = default;

// The order matters: the master view must be open before the detail view can link to it, and both
// must exist before tabFields() can sort fields by view. A failure returns at once and keeps what
// was set up so far, with no responses registered and no focus set.
Status Editor::open() {
  const FormSpec& spec = form_.spec();
  UIObject& page = form_.page();
  // The responses assume a master, a linked table frame and fields in both: a design without
  // them is refused here rather than failing on the first key that reaches for them.
  if (spec.links.empty() || spec.links.front().masterFields.empty() ||
      spec.links.front().detailFields.empty()) {
    return Status::error(kNoSuchObject,
                         "The form's design links no table frame to its master: it cannot open");
  }
  const std::string masterTable = spec.links.front().masterTable;
  const std::string detailTable = spec.links.front().detailTable;
  masterObject_ = firstOfClass(page, ObjectClass::kMultirecord, masterTable);
  if (!masterObject_) return Status::error(kNoSuchObject, "The form has no multi-record object");
  master_ = std::make_unique<DataView>(form_.session(), masterObject_->spec().table, 1);
  HOST_RETURN_IF_ERROR(master_->open());
  {
    const LinkSpec& link = spec.links.front();
    detailObject_ = firstOfClass(page, ObjectClass::kTableFrame, detailTable);
    if (!detailObject_)
      return Status::error(kNoSuchObject, "The form has no table frame for " + detailTable);
    int rows = 1;
    UIObject* header = firstOfClass(*detailObject_, ObjectClass::kHeader, "");
    UIObject* record = firstOfClass(*detailObject_, ObjectClass::kRecord, "");
    // The rows that fit below the header, at least one: a frame 1000 high with a header of 100 and
    // records of 200 gives 900 / 200 = 4. The height test also keeps the division from dividing by
    // zero.
    if (record && record->spec().h > 0) {
      rows = std::max(
          1, (detailObject_->spec().h - (header ? header->spec().h : 0)) / record->spec().h);
    }
    detail_ = std::make_unique<DataView>(form_.session(), detailObject_->spec().table, rows);
    HOST_RETURN_IF_ERROR(detail_->open());
    HOST_RETURN_IF_ERROR(detail_->linkTo(*master_, link.masterFields.front(),
                                         link.detailFields.front(), link.detailIndex));
  }
  if (tabFields(master_.get()).empty() || tabFields(detail_.get()).empty()) {
    return Status::error(kNoSuchObject,
                         "The form's design has no fields in the Tab order of its master or "
                         "its table frame: it cannot open");
  }
  registerResponses();
  form_.setEdit(false);
  const std::vector<UIObject*> tab = tabFields(nullptr);
  focus(tab.empty() ? nullptr : tab.front(), Selection::kWholeText);
  return Status::ok();
}

// ---- properties -------------------------------------------------------------------------

DataView* Editor::viewOf(UIObject& object) {
  // An object belongs to a view when its data object is the very one that open() found, compared
  // by address. An object under neither gives null, which callers must expect.
  UIObject* data = object.dataObject();
  if (data && data == masterObject_) return master_.get();
  if (data && data == detailObject_) return detail_.get();
  return nullptr;
}

// The master has no lines to click, hence 0. In edit mode there is one line beyond the stored
// rows, for a new record: with 4 rows counted and 4 stored the answer is 5, with 4 counted and 2
// stored it stays 4.
int Editor::clickableLines(UIObject& object) {
  DataView* view = viewOf(object);
  if (!view || view != detail_.get()) return 0;
  if (!form_.isEdit()) return view->rowCount();
  return std::max(view->rowCount(), static_cast<int>(view->storedRows().size()) + 1);
}

UIObject* Editor::dataObjectOf(DataView& view) {
  // Any view other than the master's is taken for the detail view.
  return &view == master_.get() ? masterObject_ : detailObject_;
}

UIObject* Editor::recordObjectOf(DataView& view) {
  UIObject* data = dataObjectOf(view);
  UIObject* record = data ? firstOfClass(*data, ObjectClass::kRecord, "") : nullptr;
  return record ? record : data;
}

UIObject* Editor::fieldNamed(DataView& view, std::string_view fieldName) {
  UIObject* data = dataObjectOf(view);
  return data ? data->find(fieldName) : nullptr;
}

// True only for typed text that is not yet committed, in a field that is `object` or lies within
// it.
bool Editor::touched(UIObject& object) {
  return active() && edit_.touched && active()->isWithin(object);
}

bool Editor::locked(UIObject& object) {
  DataView* v = viewOf(object);
  return v && v->locked();
}

bool Editor::inserting(UIObject& object) {
  DataView* v = viewOf(object);
  return v && v->inserting();
}

bool Editor::blankRecord(UIObject& object) {
  DataView* v = viewOf(object);
  return v && v->blankRecord();
}

bool Editor::recordStatus(UIObject& object, std::string_view status) {
  DataView* v = viewOf(object);
  if (!v) return false;
  if (equalsIgnoreCase(status, "New")) return v->isNew();
  if (equalsIgnoreCase(status, "Modified")) return v->modified();
  if (equalsIgnoreCase(status, "Locked")) return v->locked();
  return false;
}

bool Editor::hasFocus(UIObject& object) { return active() && active()->isWithin(object); }

std::int64_t Editor::nrecords(UIObject& object) {
  DataView* v = viewOf(object);
  if (!v) return 0;
  // -1, with an entry, when the store cannot count: as the logic's cursors answer.
  const StatusOr<std::int64_t> n = v->nrecords();
  form_.session().errors().report(n.status());
  return n.isOk() ? *n : -1;
}

int Editor::fieldIndex(UIObject& field) {
  DataView* v = viewOf(field);
  // The field name in the design wins; without one, the object's own name is looked up. -1 when
  // the object has no view.
  return v ? v->fieldIndex(field.spec().field.empty() ? field.name() : field.spec().field) : -1;
}

DisplayFormat Editor::formatOf(UIObject& field) const {
  return displayFormatOf(form_.spec(), field.spec());
}

Value Editor::fieldValue(UIObject& field) {
  DataView* v = viewOf(field);
  return v ? v->value(fieldIndex(field)) : Value::blank();
}

bool Editor::setFieldValue(UIObject& field, Value value) {
  DataView* v = viewOf(field);
  const int index = fieldIndex(field);
  if (!v || index < 0) {
    form_.errorLog(kNoSuchObject, field.name() + " shows no field of a table");
    return false;
  }
  if (!report(v->setValue(index, std::move(value)))) return false;
  // Untouched text is read again to show the new value; text the user is typing stays as it is.
  if (&field == active() && !edit_.touched) resetEditText();
  return true;
}

// Picks from three sources: the typed text for the focused field on the current row, the cursor's
// values for the rest of that row, and the view's held values for another row. No `row` means the
// current one, and the master ignores `row`. An object tied to no field shows its design text.
std::string Editor::displayText(UIObject& field, std::optional<int> row) {
  DataView* v = viewOf(field);
  const int index = fieldIndex(field);
  if (!v || index < 0) return field.spec().text;
  const bool current = !row || v == master_.get() || *row == v->currentRow();
  if (current && &field == active() && edit_.touched) return edit_.text;
  std::vector<Value> values;
  if (current) {
    // A blank record leaves `values` empty, so the bounds check below turns each field into a
    // blank value.
    if (!v->blankRecord()) values = v->cursor().values();
  } else {
    values = v->rowValues(*row);
  }
  const Value value = static_cast<std::size_t>(index) < values.size()
                          ? values[static_cast<std::size_t>(index)]
                          : Value::blank();
  return formatValue(value, v->schema().fields[static_cast<std::size_t>(index)].type,
                     formatOf(field), settings_);
}

bool Editor::dmGet(std::string_view table, std::string_view field, Value& out) {
  for (DataView* v : {master_.get(), detail_.get()}) {
    if (v && equalsIgnoreCase(v->table(), table)) {
      const int index = v->fieldIndex(field);
      // The first view showing the table decides: an unknown field there ends the search, and
      // `out` stays untouched.
      if (index < 0) break;
      out = v->value(index);
      return true;
    }
  }
  form_.errorLog(kUnknownField,
                 "The form shows no field " + std::string(field) + " of " + std::string(table));
  return false;
}

bool Editor::dmPut(std::string_view table, std::string_view field, Value value) {
  for (DataView* v : {master_.get(), detail_.get()}) {
    if (v && equalsIgnoreCase(v->table(), table)) {
      // The focused field's text is not reread here; a later refresh() does that if it is
      // untouched.
      return report(v->setValue(v->fieldIndex(field), std::move(value)));
    }
  }
  form_.errorLog(kUnknownField, "The form shows no table " + std::string(table));
  return false;
}

Status Editor::attach(Cursor& cursor, UIObject& object) {
  DataView* v = viewOf(object);
  if (!v) return Status::error(kNotAttached, object.name() + " shows no table");
  // The cursor opens on the view and record the object shows, or on no record when that one is
  // blank.
  HOST_RETURN_IF_ERROR(cursor.openView(v->table(), v->cursor().view(),
                                       v->blankRecord() ? std::nullopt : v->cursor().recordId()));
  // The rows the object holds serve the cursor's scans while nobody writes the table.
  if (std::optional<Cursor::HeldRows> held = v->heldRows()) cursor.holdRows(std::move(*held));
  return Status::ok();
}

bool Editor::resync(UIObject& object, std::optional<RowId> record) {
  DataView* v = viewOf(object);
  if (!v || !record) return false;
  if (!report(v->moveToRecord(*record))) return false;
  refresh();
  return true;
}

// Success is recorded as well as failure, so each call affects the session's error state.
bool Editor::report(const Status& s) {
  if (!s) {
    form_.errorLog(s.code(), s.message());
  } else {
    form_.session().errors().noteSuccess();
  }
  return s.isOk();
}

void Editor::refreshView(DataView& v, std::optional<std::uint64_t> knownStamp) {
  const Status s = v.refresh(knownStamp);
  if (s) return;
  ErrorStack& errors = form_.session().errors();
  // Refreshes repeat, so a failure whose message is already on top of the stack is not pushed
  // again.
  if (errors.empty() || errors.topMessage() != s.message())
    errors.pushEventFailure(s.code(), s.message());
}

void Editor::refresh() {
  // One look at the store's change stamp serves both data objects when they share a store.
  std::optional<std::uint64_t> stamp;
  if (master_) {
    const StatusOr<std::uint64_t> read = master_->store().changeStamp();
    if (read) stamp = *read;
  }
  if (master_) refreshView(*master_, stamp);
  // open() creates detail_ only after master_, so master_ is not null here. A stamp from another
  // store would say nothing about this one, hence nullopt.
  if (detail_) refreshView(*detail_, &detail_->store() == &master_->store() ? stamp : std::nullopt);
  if (!edit_.touched) rereadEditText();
  if (master_ && form_.recordShownHook()) {
    const std::optional<RowId> shown =
        master_->blankRecord() ? std::nullopt : master_->cursor().recordId();
    if (lastShown_ != shown) {
      // Stored before the hook runs, so a hook that leads back to refresh() is not called again
      // for the same record.
      lastShown_ = shown;
      form_.recordShownHook()();
    }
  }
  if (form_.storeLookedAtHook()) form_.storeLookedAtHook()();
}

bool Editor::filter(UIObject& field, std::optional<std::string> pattern) {
  DataView* v = viewOf(field);
  if (!v) return false;
  return asInput([&] {
    // A filter on the master set from the table frame goes to the master first, as the clerk
    // would: the line item is posted there, and the departure is then the master's own.
    if (v == master_.get() && active() && viewOf(*active()) == detail_.get() &&
        !moveFocus(&field, UserMove, Selection::kWholeText))
      return false;
    // The record is left before the filter changes which records the view shows; if leaving is
    // refused, the filter stays as it was.
    if (!leaveRecord(*v, *dataObjectOf(*v), UserMove)) return false;
    const Status s = setFilter(field, std::move(pattern));
    if (!s) form_.session().errors().pushEventFailure(s.code(), s.message());
    return s.isOk();
  });
}

// No pattern removes the view's filters, not just one on this field. A pattern is matched against
// the text the field would show, so 1234.5 under "Windows $" in the fixed settings is tested as
// "$1,234.50".
Status Editor::setFilter(UIObject& field, std::optional<std::string> pattern) {
  DataView* v = viewOf(field);
  const int index = fieldIndex(field);
  if (!v || index < 0) return Status::error(kNoSuchObject, field.name() + " shows no field");
  RecordTest test;
  if (pattern) {
    const FieldType type = v->schema().fields[static_cast<std::size_t>(index)].type;
    // Everything is captured by value because the view keeps the test after this call returns.
    test = [index, type, format = formatOf(field), settings = settings_,
            wanted = *pattern](const std::vector<Value>& values) {
      const Value& value = values[static_cast<std::size_t>(index)];
      return match(formatValue(value, type, format, settings), wanted);
    };
  }
  HOST_RETURN_IF_ERROR(pattern ? v->setFilter(index, std::move(test)) : v->removeFilters());
  // The detail rows follow the master's current record, which the filter may have changed.
  if (v == master_.get() && detail_) HOST_RETURN_IF_ERROR(detail_->refresh());
  if (active() && viewOf(*active()) == v) resetEditText();
  return Status::ok();
}

// Keeps caret and selection over a reread: "Smith" with the caret at 2 keeps it there if
// unchanged, but if the value is now "Smythe" the caret goes to 6.
void Editor::rereadEditText() {
  const std::string before = edit_.text;
  const std::size_t caret = edit_.caret;
  const bool selectAll = edit_.selectAll;
  resetEditText();
  // A value another user changed is a new text: the caret goes to its end, so that the next
  // key lands after it, never inside it where the old text's caret happened to fall.
  if (edit_.text == before) edit_.caret = std::min(caret, edit_.text.size());
  edit_.selectAll = selectAll;
}

// ---- focus and the field being edited ---------------------------------------------------

UIObject* Editor::active() const { return form_.focused(); }

// Replaces the whole edit state, so uncommitted text is dropped: commit it first. The field is
// made active before the reset, which reads the active field.
void Editor::focus(UIObject* field, Selection selection) {
  form_.setActive(field);
  edit_ = EditState{};
  edit_.selectAll = selection == Selection::kWholeText;
  resetEditText();
}

void Editor::resetEditText() {
  // Must come before displayText(), which would return the old typed text while this flag is set.
  edit_.touched = false;
  edit_.text = active() ? displayText(*active()) : std::string();
  edit_.caret = edit_.text.size();
}

// Gives the fields in Tab order, limited to one view unless `within` is null. Paths that find no
// object are skipped.
std::vector<UIObject*> Editor::tabFields(DataView* within) {
  std::vector<UIObject*> fields;
  for (const std::string& path : form_.spec().tabOrder) {
    UIObject* f = form_.find(path);
    if (f && (!within || viewOf(*f) == within)) fields.push_back(f);
  }
  return fields;
}

// True when nothing was typed, so callers can go on; otherwise the result of the commit action.
bool Editor::commitField() {
  if (!active() || !edit_.touched) return true;
  return active()->action(EditCommitField);
}

// Always false, so that a caller can report and refuse in one return statement.
bool Editor::fail(Event& e, const Status& s) {
  form_.session().errors().pushEventFailure(s.code(), s.message());
  e.setErrorCode(s.code());
  return false;
}

// Decides whether the focused field may be changed and readies its record: a blank record is
// begun, a stored one is locked unless it already is, and a new one not yet stored needs no lock.
// False means the key must not change the text.
bool Editor::beginChange(Event& e) {
  DataView* v = active() ? viewOf(*active()) : nullptr;
  if (!v) return false;
  if (!form_.isEdit()) {
    form_.message(kBrowseHint);
    return false;
  }
  if (active()->spec().readOnly) {
    form_.message(active()->name() + " is filled in by the system");
    return false;
  }
  if (v->blankRecord()) {
    Status s = v->begin();
    if (!s) return fail(e, s);
    return true;
  }
  if (v->stored() && !v->locked()) {
    if (!active()->action(DataLockRecord)) {
      e.setErrorCode(UserError);
      return false;
    }
  }
  return true;
}

Status Editor::fitsField(UIObject& field, const std::string& text) {
  DataView* v = viewOf(field);
  const int index = fieldIndex(field);
  if (!v || index < 0) return Status::ok();
  const FieldType type = v->schema().fields[static_cast<std::size_t>(index)].type;
  // Only alphanumeric fields are checked here; for other kinds any text passes.
  if (type.kind != FieldKind::kAlpha) return Status::ok();
  Value value = Value::text(text);
  return fitValue(type, field.name(), value);
}

// Changes only edit_; nothing reaches the record. With the whole text selected, the first key
// replaces it: "Smith" and then J gives "J" with the caret at 1, while Backspace or Delete just
// empties it.
void Editor::applyEdit(const KeyInput& key) {
  if (edit_.selectAll) {
    edit_.text.clear();
    edit_.caret = 0;
    edit_.selectAll = false;
    if (key.vk == VK_BACK || key.vk == VK_DELETE) {
      edit_.touched = true;
      return;
    }
  }
  if (key.vk == VK_BACK) {
    // The caret is a byte offset, so the start of the previous character is looked up and the
    // character is removed whole.
    const std::size_t from = previousCharStart(edit_.text, edit_.caret);
    edit_.text.erase(from, edit_.caret - from);
    edit_.caret = from;
  } else if (key.vk == VK_DELETE) {
    edit_.text.erase(edit_.caret, nextCharStart(edit_.text, edit_.caret) - edit_.caret);
  } else {
    edit_.text.insert(edit_.caret, key.text);
    edit_.caret += key.text.size();
  }
  edit_.touched = true;
}

}  // namespace host::form
