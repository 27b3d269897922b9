// The expect forms about what the current user's form shows, and `show`.

#include <ostream>

#include "app/scenario/runner.h"
#include "app/scenario/user_form.h"
#include "host/form/editor.h"

namespace scenario {

using host::form::Form;
using host::form::UIObject;

namespace {

// The result has the "Detail.Amount" form that scripts use for objects, so a focus FAIL line can
// be compared directly with what was asked for.
std::string fieldPath(UIObject& field) {
  UIObject* data = field.dataObject();
  return data ? data->name() + "." + field.name() : field.name();
}

// Rows of a table frame the way a script counts them: stored lines, and a line being
// entered; the blank line offered after them is not one.
int linesShown(host::form::DataView& v) {
  // While a line is being entered it is counted on top of the stored ones: 2 stored and 1 in
  // progress make 3.
  return static_cast<int>(v.storedRows().size()) + (v.inserting() ? 1 : 0);
}

Outcome noForm() { return Outcome::unmet("an open form", "none"); }

// The text the field at `path` shows, on `row` (from 1) of its table frame when given.
Outcome fieldText(Form& form, const std::string& path, std::optional<std::int64_t> row,
                  std::string& text) {
  // The object must exist and be a field, or the result is unmet before the row is looked at. The
  // text is written only when the result is met, so callers check that first.
  UIObject* o = form.find(path);
  if (!o || !o->is(host::form::ObjectClass::kField))
    return Outcome::unmet("a field " + path, "none");
  std::optional<int> r;
  if (row) {
    host::form::DataView* v = form.editor()->viewOf(*o);
    // A null view means the field has no rows to choose from. Both ends are checked because the
    // row comes from the script: with 2 rows, 0 and 3 are unmet.
    if (!v || *row < 1 || *row > v->rowCount()) {
      return Outcome::unmet("row " + std::to_string(*row) + " of " + path,
                            v ? std::to_string(v->rowCount()) + " rows" : "none");
    }
    // Script row 1 is index 0 in the editor.
    r = static_cast<int>(*row - 1);
  }
  text = form.editor()->displayText(*o, r);
  return Outcome::met();
}

}  // namespace

// The form checks and show all start here. Null stands for no current user as well as for a closed
// form, and callers must test for it before using the form.
Form* Runner::shownForm() {
  UserForm* u = current();
  return u && u->isOpen() ? u->form() : nullptr;
}

Outcome Runner::run(const ExpectMode& c) {
  Form* form = shownForm();
  if (!form) return noForm();
  const bool edit = form->isEdit();
  if (edit == (c.mode == FormMode::kEdit)) return Outcome::met();
  return Outcome::unmet(c.mode == FormMode::kEdit ? "mode edit" : "mode browse",
                        edit ? "mode edit" : "mode browse");
}

Outcome Runner::run(const ExpectOpen&) {
  return shownForm() ? Outcome::met() : Outcome::unmet("open", "closed");
}

Outcome Runner::run(const ExpectClosed&) {
  // Met also when no user has been named yet.
  return shownForm() ? Outcome::unmet("closed", "open") : Outcome::met();
}

Outcome Runner::run(const ExpectFocus& c) {
  Form* form = shownForm();
  if (!form) return noForm();
  UIObject* want = form->find(c.object);
  UIObject& have = form->active();
  // The same object is required, not an equal name. If find knows no such object, want is null and
  // the result is unmet.
  if (want == &have) return Outcome::met();
  return Outcome::unmet("focus " + c.object, "focus " + fieldPath(have));
}

Outcome Runner::run(const ExpectValue& c) {
  Form* form = shownForm();
  if (!form) return noForm();
  std::string text;
  // An unknown field or row is returned as its own failure, so it is not mistaken for a wrong
  // value.
  if (Outcome o = fieldText(*form, c.field, c.row, text); !o.ok()) return o;
  if (text == c.text) return Outcome::met();
  return Outcome::unmet("value " + quoted(c.text), quoted(text));
}

Outcome Runner::run(const ExpectBlank& c) {
  Form* form = shownForm();
  if (!form) return noForm();
  std::string text;
  if (Outcome o = fieldText(*form, c.field, c.row, text); !o.ok()) return o;
  // A field that cannot be read has already returned above, so empty text here really comes from
  // the field.
  if (text.empty()) return Outcome::met();
  return Outcome::unmet(c.field + " blank", quoted(text));
}

Outcome Runner::run(const ExpectRows& c) {
  Form* form = shownForm();
  if (!form) return noForm();
  host::form::DataView* v = form->editor()->detail();
  // No detail view counts as 0 rows, so expecting 0 is then met.
  const int n = v ? linesShown(*v) : 0;
  if (n == c.rows) return Outcome::met();
  return Outcome::unmet(std::to_string(c.rows) + " rows", std::to_string(n) + " rows");
}

// Only prints, and yields no Outcome: a closed form is shown as "form closed" and does not fail
// the run.
void Runner::show() {
  const std::string prefix = "[" + currentUser_ + "] ";
  Form* shown = shownForm();
  if (!shown) {
    out_ << prefix << "form closed\n";
    return;
  }
  Form& form = *shown;
  host::form::Editor& editor = *form.editor();
  out_ << prefix << "mode " << (form.isEdit() ? "edit" : "browse") << ", focus "
       << fieldPath(form.active()) << '\n';
  for (const char* name : {"InvoiceNumber", "Name", "Amount", "Date"}) {
    // Fields the form lacks are skipped without a message.
    if (UIObject* f = form.find(std::string("Master.") + name)) {
      out_ << prefix << "  " << name << ": " << editor.displayText(*f) << '\n';
    }
  }
  host::form::DataView* detail = editor.detail();
  if (!detail) return;
  // From here on the name means the row index and hides the member function current().
  const int current = detail->currentRow();
  for (int row = 0; row < detail->rowCount(); ++row) {
    std::string line;
    for (const char* name : {"SequenceNumber", "Quantity", "Description", "Amount"}) {
      if (UIObject* f = form.find(std::string("Detail.") + name))
        line += " | " + editor.displayText(*f, row);
    }
    // Prints the index plus one, so the number shown is the one to use in an expect with a row;
    // ">" marks the current row.
    out_ << prefix << (row == current ? "> " : "  ") << row + 1 << line << '\n';
  }
}

}  // namespace scenario
