// What a user does in the form: keys, clicks, menu commands and filters, and the answers the
// script gives the dialogs those raise.

#include <algorithm>
#include <ostream>

#include "app/clerk/paste.h"
#include "app/scenario/runner.h"
#include "app/scenario/user_form.h"
#include "host/form/editor.h"
#include "host/form/host_constants.h"

namespace scenario {

using host::form::UIObject;

namespace {

// With no default label, a compiler can warn when MenuItem gains a value that has no case here.
// The 0 at the end is left for a value outside the enum.
int menuAction(MenuItem item) {
  using namespace host::form;
  switch (item) {
    case MenuItem::kEdit:
      return DataToggleEdit;
    case MenuItem::kClose:
      return MenuClose;
    case MenuItem::kInsert:
      return DataInsertRecord;
    case MenuItem::kDelete:
      return DataDeleteRecord;
    case MenuItem::kPost:
      return DataPostRecord;
    case MenuItem::kCancel:
      return DataCancelRecord;
    case MenuItem::kNext:
      return DataNextRecord;
    case MenuItem::kPrior:
      return DataPriorRecord;
    case MenuItem::kFirst:
      return DataBegin;
    case MenuItem::kLast:
      return DataEnd;
    case MenuItem::kSearch:
      return DataSearch;
  }
  return 0;
}

// KeyInput is filled by position: key code, typed text, then ctrl, alt and shift. Swapping two of
// the modifiers would still compile and send the wrong one.
host::form::KeyInput keyInput(const KeyPress& k) {
  return {virtualKeyCode(k), typedText(k), k.ctrl, k.alt, k.shift};
}

}  // namespace

// An action with no form to receive it counts as met, so the script plays on and the output gets a
// line. A click on Total by user clerk1 writes "[clerk1] no open form: click Total ignored".
Outcome Runner::ignored(const std::string& what) {
  out_ << '[' << currentUser_ << "] no open form: " << what << " ignored\n";
  return Outcome::met();
}

Outcome Runner::run(const Key& c) {
  UserForm* u = current();
  if (!u || !u->isOpen()) return ignored("key " + keyName(c.key));
  u->form()->editor()->pressKey(keyInput(c.key));
  return Outcome::met();
}

Outcome Runner::run(const Type& c) {
  UserForm* u = current();
  if (!u || !u->isOpen()) return ignored("type");
  for (const KeyPress& k : c.keys) {
    // A key may close the form halfway through the text. The test before each key keeps the next
    // one from a closed form; the keys left over are dropped without a message and the command
    // still counts as met.
    if (!u->isOpen()) break;
    u->form()->editor()->pressKey(keyInput(k));
  }
  return Outcome::met();
}

Outcome Runner::run(const Click& c) {
  UserForm* u = current();
  if (!u || !u->isOpen()) return ignored("click " + c.object);
  UIObject* o = u->form()->find(c.object);
  if (!o) return Outcome::unmet("an object named " + c.object, "none");
  std::optional<int> row;
  if (c.row) {
    host::form::Editor& editor = *u->form()->editor();
    host::form::DataView* view = editor.viewOf(*o);
    if (!view || view != editor.detail()) {
      return Outcome::scriptError(c.object + " has no rows: ROW is for a field of the table frame");
    }
    const std::int64_t rows = editor.clickableLines(*o);
    if (*c.row > rows) {
      return Outcome::unmet("line " + std::to_string(*c.row) + " of the table frame",
                            std::to_string(rows) + " lines" +
                                (u->form()->isEdit() ? ", the blank one included" : ""));
    }
    // ROW counts from 1 and click() from 0, so ROW 3 becomes 2. The cast loses nothing:
    // Operands::row admits 1 to the largest int, and the comparison above ran on 64-bit values.
    row = static_cast<int>(*c.row - 1);
  }
  u->form()->editor()->click(*o, row);
  return Outcome::met();
}

Outcome Runner::run(const Menu& c) {
  UserForm* u = current();
  if (!u || !u->isOpen()) return ignored(std::string("menu ") + std::string(menuItemName(c.item)));
  if (c.item == MenuItem::kClose) {
    u->close();
  } else {
    u->form()->editor()->menu(menuAction(c.item));
  }
  return Outcome::met();
}

Outcome Runner::run(const Filter& c) {
  UserForm* u = current();
  if (!u || !u->isOpen()) return ignored("filter " + c.field);
  UIObject* o = u->form()->find(c.field);
  if (!o) return Outcome::unmet("a field named " + c.field, "none");
  // As a user sets a filter from the window: a refusal is shown, never a script error.
  u->form()->editor()->filter(*o, c.text);
  return Outcome::met();
}

Outcome Runner::run(const Paste& c) {
  UserForm* u = current();
  if (!u || !u->isOpen()) return ignored("paste");
  clerk::paste(*u->form(), c.text);
  return Outcome::met();
}

Outcome Runner::run(const Answer& c) {
  // The text and its script line go into two lists at the same position, so code that removes from
  // one must remove from the other. No open form is needed to queue an answer.
  answerQueue_.push_back(c.text);
  answerLines_.push_back(currentLine_);
  return Outcome::met();
}

Outcome Runner::run(const Show&) {
  show();
  return Outcome::met();
}

}  // namespace scenario
