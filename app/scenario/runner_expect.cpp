// The checks of a scenario script, and `show`.

#include <ostream>

#include "app/admin.h"
#include "app/scenario/overloaded.h"
#include "app/scenario/runner.h"
#include "app/scenario/user_form.h"
#include "data/invoice_tables.h"
#include "host/form/editor.h"
#include "host/store_factory.h"
#include "host/table.h"
#include "host/tcursor.h"

namespace scenario {

using host::form::UIObject;

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Gives "Detail.Amount" for a field with a data object named Detail, and the bare field name when
// there is none.
std::string fieldPath(UIObject& field) {
  UIObject* data = field.dataObject();
  return data ? data->name() + "." + field.name() : field.name();
}

// Rows of a table frame the way a script counts them: stored lines, and a line being
// entered; the blank line offered after them is not one.
int linesShown(host::form::DataView& v) {
  // Three stored lines and one being entered count as 4.
  return static_cast<int>(v.storedRows().size()) + (v.inserting() ? 1 : 0);
}

}  // namespace

host::Session* Runner::inspector() {
  // The current user's own session is preferred; the runner's is opened at first need and reused
  // until endAll drops it. Callers must handle null, which means the shared store could not be
  // opened.
  if (UserForm* u = current(); u && u->session()) return u->session();
  if (!inspector_) {
    if (!host::Session::open(options_.sharedStore(), "", "scenario", inspector_)) return nullptr;
  }
  return inspector_.get();
}

Runner::Outcome Runner::readerFor(const std::string& table, TableReader& out) {
  out.name = table;
  UserForm* u = current();
  const bool copyTable = table.starts_with(host::kPrivateAlias);
  // The private directory is opened separately only for a copy table of a user who has no session
  // now but did have a directory. A shared table, no current user, a live session or a user
  // without a directory all go through inspector() under the full name.
  if (!copyTable || !u || u->session() || u->privatePath().empty()) {
    out.session = inspector();
    return {};
  }
  std::string reader = u->user();
  std::unique_ptr<host::TableStore> store;
  host::Status s = host::openStore(host::StoreLocation::directory(u->privatePath()),
                                   host::StoreOpen::kExisting, reader, store);
  // No store there: the user's forms never saved a copy table.
  if (s.code() == host::kNoSuchTable) return {};
  if (!s) return {false, "table " + table, s.message()};
  // The TableReader owns this session, so out.session is valid only while the reader lives. The
  // store is moved into the session.
  out.leftoverSession = std::make_unique<host::Session>(std::move(store), nullptr, reader);
  out.session = out.leftoverSession.get();
  out.name = table.substr(host::kPrivateAlias.size());
  return {};
}

// Finds the current user's form once, then visits the action with one lambda per expect form,
// helped by the local lambdas above the visit. An empty Outcome means met; an unmet one holds
// false, what was expected and what was seen.
Runner::Outcome Runner::expectation(const Action& action) {
  UserForm* u = current();
  host::form::Form* form = u && u->isOpen() ? u->form() : nullptr;
  auto needForm = [&]() -> Outcome { return {false, "an open form", "none"}; };
  // Dereferences form unchecked, so a caller must return needForm() first when there is none. The
  // text is set only when the Outcome is ok.
  auto field = [&](const std::string& path, std::optional<std::int64_t> row,
                   std::string& text) -> Outcome {
    UIObject* o = form->find(path);
    if (!o || !o->is(host::form::ObjectClass::kField)) return {false, "a field " + path, "none"};
    std::optional<int> r;
    if (row) {
      host::form::DataView* v = form->editor()->viewOf(*o);
      // Scripts count rows from 1 and the editor from 0: row 1 becomes index 0. Asking for row 3
      // where there are 2 is unmet with "2 rows", and a field that has no view gives "none".
      if (!v || *row < 1 || *row > v->rowCount()) {
        return {false, "row " + std::to_string(*row) + " of " + path,
                v ? std::to_string(v->rowCount()) + " rows" : "none"};
      }
      r = static_cast<int>(*row - 1);
    }
    text = form->editor()->displayText(*o, r);
    return {};
  };
  // Before any init there is no store to read: every table is absent, no lock is held.
  const std::string noStore = "no tables installed";
  auto countOf = [&](const std::string& table, std::int64_t& n) -> Outcome {
    TableReader reader;
    if (Outcome o = readerFor(table, reader); !o.ok) return o;
    host::Session* s = reader.session;
    if (!s) return {false, "table " + table, noStore};
    host::TCursor tc(*s);
    if (!tc.open(reader.name)) {
      // The message is read before the pop discards it. The pop matters because the session may
      // belong to the user's form, whose error stack should not keep an error caused by this
      // check.
      const std::string why = s->errors().topMessage();
      s->errors().pop();
      return {false, "table " + table, why};
    }
    n = tc.nRecords();
    return {};
  };
  // The entity lock's record for `invoice`, and whether a running form holds its record lock
  // (probed without taking it, so the probe never disturbs a form).
  auto entityLock = [&](std::string invoice, std::optional<std::string>& holder,
                        bool* held = nullptr) -> Outcome {
    host::Session* s = inspector();
    // No store means no locks, so this is met with holder untouched. Callers start with an empty
    // holder and take one that is still empty as "no lock".
    if (!s) return {};
    std::vector<app::EntityLockInfo> locks;
    if (host::Status st = app::listEntityLocks(*s, locks); !st)
      return {false, "table Entitylk", st.message()};
    for (const app::EntityLockInfo& l : locks) {
      if (l.invoice == invoice) {
        holder = l.user;
        if (held) *held = l.held;
      }
    }
    return {};
  };
  // The last lambda is generic and answers met for actions that are not expects. Overload
  // resolution prefers the lambdas that name their type, so it takes only what they leave.
  return std::visit(
      Overloaded{
          [&](const ExpectDialog& c) -> Outcome {
            if (!u) return {false, "dialog " + c.title, "no user"};
            // Taking the list out means each dialog is examined by one expect only, whether it
            // matches or not. The clear is needed because a moved-from vector has no guaranteed
            // content.
            std::vector<ScriptedDialogs::Shown> shown = std::move(u->dialogs().shown);
            u->dialogs().shown.clear();
            std::string seen;
            for (const auto& d : shown) {
              if (d.title == c.title) {
                // Without a text the title alone decides. With one, it may be part of one of the
                // dialog's texts; otherwise the dialog is added to seen, which ends up like "A: x;
                // B: y".
                if (!c.text) return {};
                for (const std::string& t : d.texts) {
                  if (t.find(*c.text) != std::string::npos) return {};
                }
              }
              seen += (seen.empty() ? "" : "; ") + d.title + ": " +
                      (d.texts.empty() ? "" : d.texts.front());
            }
            return {false, "dialog " + c.title + (c.text ? " " + quoted(*c.text) : ""),
                    seen.empty() ? "no dialog" : seen};
          },
          [&](const ExpectNoDialog&) -> Outcome {
            // No user means no dialog, so this is met. Otherwise the list is consumed here too,
            // even when the result is unmet.
            if (!u) return {};
            std::vector<ScriptedDialogs::Shown> shown = std::move(u->dialogs().shown);
            u->dialogs().shown.clear();
            if (shown.empty()) return {};
            return {false, "no dialog",
                    "dialog " + shown.front().title + ": " +
                        (shown.front().texts.empty() ? "" : shown.front().texts.front())};
          },
          [&](const ExpectStatus& c) -> Outcome {
            // With no user the line is empty, so a nonempty expected text is unmet and quoted as
            // "".
            const std::string line = u ? u->dialogs().statusLine : "";
            if (line.find(c.text) != std::string::npos) return {};
            return {false, "status " + quoted(c.text), quoted(line)};
          },
          [&](const ExpectMode& c) -> Outcome {
            if (!form) return needForm();
            const bool edit = form->isEdit();
            // Compares two booleans: met when both say edit or both say browse.
            if (edit == (c.mode == FormMode::kEdit)) return {};
            return {false, c.mode == FormMode::kEdit ? "mode edit" : "mode browse",
                    edit ? "mode edit" : "mode browse"};
          },
          [&](const ExpectOpen&) -> Outcome {
            return form ? Outcome{} : Outcome{false, "open", "closed"};
          },
          [&](const ExpectClosed&) -> Outcome {
            // A null form covers both a closed form and no current user, so this is also met
            // before the script has named a user.
            return form ? Outcome{false, "closed", "open"} : Outcome{};
          },
          [&](const ExpectFocus& c) -> Outcome {
            if (!form) return needForm();
            UIObject* want = form->find(c.object);
            UIObject& have = form->active();
            // Compares identity, not names. An unknown object gives a null want, which never
            // equals the address of the active object, so a misspelt name is reported as a focus
            // mismatch.
            if (want == &have) return {};
            return {false, "focus " + c.object, "focus " + fieldPath(have)};
          },
          [&](const ExpectValue& c) -> Outcome {
            if (!form) return needForm();
            std::string text;
            // A missing field or a row out of range is passed on as it is, before the text is
            // compared.
            if (Outcome o = field(c.field, c.row, text); !o.ok) return o;
            if (text == c.text) return {};
            return {false, "value " + quoted(c.text), quoted(text)};
          },
          [&](const ExpectBlank& c) -> Outcome {
            if (!form) return needForm();
            std::string text;
            if (Outcome o = field(c.field, c.row, text); !o.ok) return o;
            if (text.empty()) return {};
            return {false, c.field + " blank", quoted(text)};
          },
          [&](const ExpectRows& c) -> Outcome {
            if (!form) return needForm();
            host::form::DataView* v = form->editor()->detail();
            // A form without a detail view counts as having 0 rows.
            const int n = v ? linesShown(*v) : 0;
            if (n == c.rows) return {};
            return {false, std::to_string(c.rows) + " rows", std::to_string(n) + " rows"};
          },
          [&](const ExpectCount& c) -> Outcome {
            std::int64_t n = 0;
            // Failing to read the table is unmet even when 0 records are expected: an absent table
            // is not an empty one.
            if (Outcome o = countOf(c.table, n); !o.ok) return o;
            if (n == c.records) return {};
            return {false, std::to_string(c.records) + " records in " + c.table, std::to_string(n)};
          },
          [&](const ExpectAbsent& c) -> Outcome {
            TableReader reader;
            if (Outcome o = readerFor(c.table, reader); !o.ok) return o;
            host::Session* s = reader.session;
            // Without a store the table cannot exist, so the expectation is met.
            if (!s) return {};
            host::Table t(*s);
            // A failed attach means the name itself is not usable, which is different from a table
            // that does not exist. The error is popped so that it does not stay in the session.
            if (!t.attach(reader.name)) {
              s->errors().pop();
              return {false, "a table name", c.table};
            }
            if (!t.isTable()) return {};
            return {false, c.table + " absent", "it exists"};
          },
          [&](const ExpectCounter& c) -> Outcome {
            host::Session* s = inspector();
            if (!s) return {false, "counter " + std::to_string(c.counter), noStore};
            host::TCursor tc(*s);
            if (!tc.open(data::kSequenceTable)) {
              const std::string why = s->errors().topMessage();
              s->errors().pop();
              return {false, "counter " + std::to_string(c.counter), why};
            }
            // A table with no record reads as blank. Blank is not a number, so it matches no
            // counter, not even 0, and the FAIL line says "counter blank".
            const host::Value v =
                tc.hasRecord() ? tc.fieldValue("SequenceNumber") : host::Value::blank();
            if (v.isNumber() && v.asDouble() == static_cast<double>(c.counter)) return {};
            return {false, "counter " + std::to_string(c.counter),
                    "counter " + (v.isBlank() ? std::string("blank") : v.toString())};
          },
          [&](const ExpectLock& c) -> Outcome {
            std::optional<std::string> holder;
            if (Outcome o = entityLock(c.invoice, holder); !o.ok) return o;
            // Only the record's user is compared here, so a stale lock satisfies this as well;
            // ExpectLockState tells held from stale.
            if (holder && *holder == c.user) return {};
            return {false, "lock " + c.invoice + " " + c.user,
                    holder ? "lock by " + *holder : "no lock"};
          },
          [&](const ExpectNoLock& c) -> Outcome {
            std::optional<std::string> holder;
            if (Outcome o = entityLock(c.invoice, holder); !o.ok) return o;
            if (!holder) return {};
            return {false, "nolock " + c.invoice, "lock by " + *holder};
          },
          [&](const ExpectLockState& c) -> Outcome {
            std::optional<std::string> holder;
            bool held = false;
            if (Outcome o = entityLock(c.invoice, holder, &held); !o.ok) return o;
            const std::string want = (c.held ? "held " : "stale ") + c.invoice;
            // A missing record is neither held nor stale, so both forms of the expectation are
            // unmet.
            if (!holder) return {false, want, "no lock"};
            if (held == c.held) return {};
            // When held is wanted but no running form holds the record lock, this reads "stale
            // lock by" and the user.
            return {false, want, (held ? "held by " : "stale lock by ") + *holder};
          },
          [&](const auto&) -> Outcome { return {}; },
      },
      action);
}

// Prints the state of the current user's form for the script's author, with the user's name in
// front of each line, and checks nothing. It prints the mode and focus, then the master fields,
// then one line per detail row.
void Runner::show() {
  UserForm* u = current();
  const std::string prefix = "[" + currentUser_ + "] ";
  if (!u || !u->isOpen()) {
    out_ << prefix << "form closed\n";
    return;
  }
  host::form::Form& form = *u->form();
  host::form::Editor& editor = *form.editor();
  out_ << prefix << "mode " << (form.isEdit() ? "edit" : "browse") << ", focus "
       << fieldPath(form.active()) << '\n';
  for (const char* name : {"InvoiceNumber", "Name", "Amount", "Date"}) {
    // A field the form does not have is left out rather than reported, so the same list works for
    // forms with fewer fields.
    if (UIObject* f = form.find(std::string("Master.") + name)) {
      out_ << prefix << "  " << name << ": " << editor.displayText(*f) << '\n';
    }
  }
  host::form::DataView* detail = editor.detail();
  if (!detail) return;
  // This local hides the member function current(), which was called above and cannot be called by
  // that name from here on.
  const int current = detail->currentRow();
  for (int row = 0; row < detail->rowCount(); ++row) {
    std::string line;
    for (const char* name : {"SequenceNumber", "Quantity", "Description", "Amount"}) {
      if (UIObject* f = form.find(std::string("Detail.") + name))
        line += " | " + editor.displayText(*f, row);
    }
    // Row numbers are printed from 1, as expects count them, with ">" on the current row: index 1
    // is shown as "> 2" when it is current.
    out_ << prefix << (row == current ? "> " : "  ") << row + 1 << line << '\n';
  }
}

}  // namespace scenario
