/*
 * Drives a live InvoiceWindow from a parsed scenario script. playInWindow loads the script and
 * builds a Player, whose play method hands the commands one by one to step until one returns a
 * non-empty failure text. A step either sends input to the form widget, window or editor, or
 * compares dialogs, form, session and tables with what the script expects. Dialogs link the two
 * kinds: an Answer command must queue its text before the command that raises the question,
 * because answerFor takes it from the queue while that command is still running.
 */
#include "tests/app/window/window_script_player.h"

#include <QMenuBar>
#include <QTest>
#include <deque>
#include <variant>

#include "app/scenario/overloaded.h"
#include "app/scenario/script.h"
#include "app/window/invoice_window.h"
#include "app/window/table_rows.h"
#include "host/form/editor.h"
#include "host/form/ui_object.h"
#include "host/table.h"
#include "host/tcursor.h"
#include "tests/app/window/window_fixture.h"

namespace windowtest {

namespace {

using namespace scenario;
using host::form::UIObject;

// The Qt key a script's key press arrives as.
Qt::Key qtKeyOf(const KeyPress& key) {
  switch (key.named) {
    case KeyPress::Named::kCharacter: {
      // Qt's key codes for letters are those of the capitals, so "a" and "A" both become Qt::Key_A
      // here; the case survives only in the text that press sends along.
      const QString c = QString::fromStdString(key.character).toUpper();
      return c.isEmpty() ? Qt::Key_unknown : static_cast<Qt::Key>(c.at(0).unicode());
    }
    case KeyPress::Named::kTab:
      // Qt reports a shifted Tab as a key of its own, Backtab, and modifiersOf still adds the
      // Shift modifier to it.
      return key.shift ? Qt::Key_Backtab : Qt::Key_Tab;
    case KeyPress::Named::kEnter:
      return Qt::Key_Return;
    case KeyPress::Named::kEsc:
      return Qt::Key_Escape;
    case KeyPress::Named::kBackspace:
      return Qt::Key_Backspace;
    case KeyPress::Named::kDelete:
      return Qt::Key_Delete;
    case KeyPress::Named::kInsert:
      return Qt::Key_Insert;
    case KeyPress::Named::kHome:
      return Qt::Key_Home;
    case KeyPress::Named::kEnd:
      return Qt::Key_End;
    case KeyPress::Named::kPgUp:
      return Qt::Key_PageUp;
    case KeyPress::Named::kPgDn:
      return Qt::Key_PageDown;
    case KeyPress::Named::kUp:
      return Qt::Key_Up;
    case KeyPress::Named::kDown:
      return Qt::Key_Down;
    case KeyPress::Named::kLeft:
      return Qt::Key_Left;
    case KeyPress::Named::kRight:
      return Qt::Key_Right;
    case KeyPress::Named::kSpace:
      return Qt::Key_Space;
    default:
      // What is left is taken for a function key, by its distance from kF1: an enumerator three
      // after kF1 gives Qt::Key_F4. This needs the function keys to stand in sequence in Named,
      // and a new named key needs its own case above or it lands here.
      return static_cast<Qt::Key>(
          Qt::Key_F1 + (static_cast<int>(key.named) - static_cast<int>(KeyPress::Named::kF1)));
  }
}

Qt::KeyboardModifiers modifiersOf(const KeyPress& key) {
  Qt::KeyboardModifiers m;
  if (key.ctrl) m |= Qt::ControlModifier;
  if (key.alt) m |= Qt::AltModifier;
  if (key.shift) m |= Qt::ShiftModifier;
  return m;
}

// Gives the opening of the action's text, with the ampersand that marks its mnemonic. menu
// compares it literally, so moving a mnemonic or rewording an action in the window has to be
// matched here.
const char* menuTextOf(MenuItem item) {
  switch (item) {
    case MenuItem::kEdit:
      return "&Edit data";
    case MenuItem::kClose:
      return "&Close";
    case MenuItem::kInsert:
      return "&Insert";
    case MenuItem::kDelete:
      return "&Delete";
    case MenuItem::kPost:
      return "&Post";
    case MenuItem::kCancel:
      return "&Cancel changes";
    case MenuItem::kNext:
      return "&Next";
    case MenuItem::kPrior:
      return "P&rior";
    case MenuItem::kFirst:
      return "&First";
    case MenuItem::kLast:
      return "&Last";
    case MenuItem::kSearch:
      return "&Search";
  }
  return "";
}

// One run of one script against one window. The answerer's callback holds this object's address,
// so a Player has to stay where it was built. As it owns a widget window, a QApplication must
// exist first.
class Player {
 public:
  explicit Player(bool demo)
      : answerer_([this](const SeenDialog& d) { return answerFor(d); }),
        form_(demo),
        window_(form_.session(), form_.dialogs()),
        widget_(window_.formWidget()) {
    // The window is shown and given time to be exposed before any input is sent. The wait's result
    // is dropped, so a timeout alone does not fail the play.
    window_.show();
    (void)QTest::qWaitForWindowExposed(&window_);
    widget_.setFocus();
  }

  std::string play(const Script& script) {
    std::size_t i = 0;
    // The argument serves only to name a type: is(Demo{}) asks whether the command at i holds a
    // Demo. Since i is captured by reference the question follows each increment, and past the end
    // the answer is false, so a script that stops early is refused instead of read out of bounds.
    auto is = [&](auto type) {
      return i < script.commands.size() &&
             std::holds_alternative<decltype(type)>(script.commands[i].action);
    };
    // The fresh demo tables and the clerk's open form stand for the script's opening lines.
    if (!is(Init{})) return "1: the script does not begin with init";
    ++i;
    // Nothing is run for demo, as playInWindow has already passed the choice to form_.
    if (is(Demo{})) ++i;
    if (!is(As{}) || std::get<As>(script.commands[i].action).user != "alice")
      return "the script's first user is not alice";
    ++i;
    for (; i < script.commands.size(); ++i) {
      const std::string failure = step(script.commands[i].action);
      if (!failure.empty()) return std::to_string(script.commands[i].line) + ": " + failure;
    }
    // An answer still queued means that a question the script counted on was never asked, which no
    // expect need have noticed.
    if (!answers_.empty()) return "answers left unused";
    return "";
  }

 private:
  // Called by answerer_ for a dialog on screen. Only a question, meaning an input dialog or a box
  // with a Yes button, uses up a queued answer. With "Yes" queued, an information box gets "OK",
  // the confirmation after it gets "Yes", and a further question gets "No" because the queue is
  // then empty.
  QString answerFor(const SeenDialog& d) {
    const bool question = d.className == "QInputDialog" || d.buttons.testFlag(QMessageBox::Yes);
    if (!question) return "OK";
    std::string answer = "No";
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    return QString::fromStdString(answer);
  }

  void press(const KeyPress& key) {
    // Click stands for a press followed by a release. The text goes separately from the key code,
    // which is the same for a small and a capital letter.
    QTest::sendKeyEvent(QTest::Click, &widget_, qtKeyOf(key),
                        QString::fromStdString(typedText(key)), modifiersOf(key));
  }

  // Where a person clicks an object: the middle of where it is drawn; for a line item's
  // field, in its row, which must be on screen.
  std::string click(const Click& c) {
    UIObject* o = form_.form().find(c.object);
    if (!o) return "no object " + c.object;
    // Worked out in the form's own units: an object 100 wide and 20 high with its origin at (40,
    // 60) is clicked at (90, 70). Scaling to pixels waits until the row offset has been added,
    // since that is in form units too.
    QPoint at = app::window::pageOrigin(*o) + QPoint(o->spec().w / 2, o->spec().h / 2);
    if (UIObject* data = o->dataObject(); data && data->is(host::form::ObjectClass::kTableFrame)) {
      const app::window::TableRows rows = app::window::tableRows(&form_.editor(), *data);
      // Script rows count from 1 and the view's from 0. A click that names no row goes to the
      // current one.
      const int line =
          c.row ? static_cast<int>(*c.row - 1) : form_.editor().viewOf(*data)->currentRow();
      const int slot = line - rows.top;
      if (slot < 0 || slot >= rows.shown)
        return "line " + std::to_string(line + 1) + " is not on screen";
      at += QPoint(0, slot * app::window::rowRecord(*data)->spec().h);
    }
    QTest::mouseClick(&widget_, Qt::LeftButton, {},
                      {widget_.scale().px(at.x()), widget_.scale().px(at.y())});
    return "";
  }

  std::string menu(MenuItem item) {
    const QString text = menuTextOf(item);
    // Looks one level below the menu bar and takes the first action whose text starts as wanted.
    // Every entry on the bar must therefore have a menu of its own. The action is triggered
    // directly, without opening the menu.
    for (QAction* top : window_.menuBar()->actions()) {
      for (QAction* a : top->menu()->actions()) {
        if (a->text().startsWith(text)) {
          a->trigger();
          return "";
        }
      }
    }
    return "no menu item " + text.toStdString();
  }

  // The return value is the failure, and the field's text comes back through `text`, which is left
  // alone on failure. Script row 3 is asked for as row 2; without a row the editor gets none.
  std::string shown(const std::string& path, std::optional<std::int64_t> row, std::string& text) {
    UIObject* o = form_.form().find(path);
    if (!o || !o->is(host::form::ObjectClass::kField)) return "no field " + path;
    std::optional<int> r;
    if (row) r = static_cast<int>(*row - 1);
    text = form_.editor().displayText(*o, r);
    return "";
  }

  std::int64_t count(const std::string& table) {
    host::TCursor c(form_.form().session());
    // No table has -1 records, so a table that will not open shows up in ExpectCount's message as
    // "saw -1".
    if (!c.open(table)) return -1;
    const std::int64_t n = c.nRecords();
    (void)c.close();
    return n;
  }

  // Who the lock table names as the invoice's holder; "" when it has no record for it.
  std::string lockHolder(const std::string& invoice) {
    host::TCursor c(form_.form().session());
    if (!c.open("Entitylk") || !c.qLocate(host::Value::text(invoice))) {
      // Finding no record is a normal result here, so the error state is cleared before the play
      // goes on.
      form_.form().errorClear();
      return "";
    }
    return c.fieldValue("UserID").toString();
  }

  std::string step(const Action& action) {
    auto unsupported = [](const char* what) {
      return std::string("the window test has no ") + what;
    };
    auto expected = [](const std::string& want, const std::string& saw) {
      return "expected " + want + ", saw " + saw;
    };
    // std::visit needs one return type, hence the std::string spelled out on lambdas that return a
    // literal. The generic lambda at the end takes whatever has no lambda of its own, so a command
    // newly added to Action compiles but fails when a script uses it.
    return std::visit(
        Overloaded{
            [&](const Key& c) -> std::string {
              press(c.key);
              return "";
            },
            [&](const Type& c) -> std::string {
              for (const KeyPress& k : c.keys) press(k);
              return "";
            },
            [&](const Click& c) { return click(c); },
            [&](const Menu& c) -> std::string {
              // Closing goes to the window itself, like the Close command, and never reaches menu.
              if (c.item == MenuItem::kClose) {
                window_.close();
                return "";
              }
              return menu(c.item);
            },
            [&](const Answer& c) -> std::string {
              answers_.push_back(c.text);
              return "";
            },
            [&](const Close&) -> std::string {
              window_.close();
              return "";
            },
            [&](const Wait& c) -> std::string {
              // qWait keeps the event loop running, so timers and repaints go on meanwhile. The
              // refresh then lets later expects see what changed in the store.
              QTest::qWait(static_cast<int>(c.milliseconds));
              widget_.refreshFromStore();
              return "";
            },
            [&](const Show&) { return std::string(); },
            [&](const ExpectDialog& c) -> std::string {
              const auto& seen = answerer_.seen();
              bool found = false;
              // Starts at the first dialog not yet checked. The title must match exactly, while
              // the text may be any part of the dialog's text or details.
              for (std::size_t n = dialogsChecked_; n < seen.size() && !found; ++n) {
                found = seen[n].title.toStdString() == c.title &&
                        (!c.text || seen[n].text.contains(QString::fromStdString(*c.text)) ||
                         seen[n].details.contains(QString::fromStdString(*c.text)));
              }
              // Everything seen so far counts as checked, even dialogs after the match. If one
              // command raises two dialogs, a single ExpectDialog covers both and a second one
              // finds none.
              dialogsChecked_ = seen.size();
              return found ? "" : expected("dialog " + c.title + " " + c.text.value_or(""), "none");
            },
            [&](const ExpectNoDialog&) -> std::string {
              // Counts from the last dialog check, not from the last command, so a dialog raised
              // several commands ago still fails this.
              const std::size_t shownSince = answerer_.seen().size() - dialogsChecked_;
              dialogsChecked_ = answerer_.seen().size();
              return shownSince == 0
                         ? ""
                         : expected("no dialog", answerer_.seen().back().title.toStdString());
            },
            [&](const ExpectStatus& c) -> std::string {
              const std::string line = window_.messageText().toStdString();
              return line.find(c.text) != std::string::npos ? ""
                                                            : expected("status " + c.text, line);
            },
            [&](const ExpectMode& c) -> std::string {
              const bool edit = form_.form().isEdit();
              return edit == (c.mode == FormMode::kEdit)
                         ? ""
                         : expected("the other mode", edit ? "edit" : "browse");
            },
            [&](const ExpectOpen&) {
              return form_.session().isClosed() ? std::string("the form closed") : "";
            },
            [&](const ExpectClosed&) {
              return form_.session().isClosed() ? "" : std::string("the form open");
            },
            [&](const ExpectFocus& c) -> std::string {
              UIObject* want = form_.form().find(c.object);
              // Compares the objects themselves; an unknown name finds nothing and so fails too.
              return want && want == form_.editor().focusField()
                         ? ""
                         : expected("focus " + c.object, form_.form().active().name());
            },
            [&](const ExpectValue& c) -> std::string {
              std::string text;
              if (std::string e = shown(c.field, c.row, text); !e.empty()) return e;
              return text == c.text ? ""
                                    : expected(c.field + " \"" + c.text + "\"", "\"" + text + "\"");
            },
            [&](const ExpectBlank& c) -> std::string {
              std::string text;
              if (std::string e = shown(c.field, c.row, text); !e.empty()) return e;
              return text.empty() ? "" : expected(c.field + " blank", "\"" + text + "\"");
            },
            [&](const ExpectRows& c) -> std::string {
              host::form::DataView* v = form_.editor().detail();
              // A line being inserted is not among the stored rows, so three stored and one begun
              // make four.
              const std::int64_t n =
                  static_cast<std::int64_t>(v->storedRows().size()) + (v->inserting() ? 1 : 0);
              return n == c.rows ? ""
                                 : expected(std::to_string(c.rows) + " rows", std::to_string(n));
            },
            [&](const ExpectCount& c) -> std::string {
              const std::int64_t n = count(c.table);
              return n == c.records ? ""
                                    : expected(std::to_string(c.records) + " in " + c.table,
                                               std::to_string(n));
            },
            [&](const ExpectCounter& c) -> std::string {
              host::TCursor seq(form_.form().session());
              if (!seq.open("Sequence")) return "no Sequence";
              // Read without a search, from the record the cursor stands on after opening.
              const std::int64_t n =
                  static_cast<std::int64_t>(seq.fieldValue("SequenceNumber").numeric());
              (void)seq.close();
              return n == c.counter
                         ? ""
                         : expected("counter " + std::to_string(c.counter), std::to_string(n));
            },
            [&](const Filter& c) -> std::string {
              // The window filters on the focused field's object; a script names the field,
              // so the player sets the filter as the window's menu command does.
              UIObject* o = form_.form().find(c.field);
              if (!o) return "no field " + c.field;
              form_.editor().filter(*o, c.text);
              // The filter was set on the editor, past the widget, which has to be told to reread.
              widget_.refreshFromStore();
              return "";
            },
            [&](const ExpectLock& c) -> std::string {
              const std::string holder = lockHolder(c.invoice);
              return holder == c.user ? "" : expected("lock by " + c.user, "\"" + holder + "\"");
            },
            [&](const ExpectNoLock& c) -> std::string {
              const std::string holder = lockHolder(c.invoice);
              return holder.empty() ? "" : expected("no lock", "lock by " + holder);
            },
            [&](const ExpectAbsent& c) -> std::string {
              host::Table t(form_.form().session());
              // The attach must succeed and isTable must then say no; a failed attach does not
              // pass for an absent table.
              return t.attach(c.table) && !t.isTable() ? "" : expected(c.table + " absent", "it");
            },
            [&](const Init&) { return unsupported("second init"); },
            [&](const Demo&) { return unsupported("second demo"); },
            [&](const As&) { return unsupported("second user"); },
            [&](const Open&) { return unsupported("reopening"); },
            [&](const Crash&) { return unsupported("crash"); },
            [&](const auto&) { return unsupported("such expect"); },
        },
        action);
  }

  // Answers not yet given, oldest in front.
  std::deque<std::string> answers_;
  // How many entries of answerer_.seen() the dialog expects have already covered; it only moves
  // forward.
  std::size_t dialogsChecked_ = 0;
  ModalAnswerer answerer_;
  // Must stay above window_, which is built from its session and dialogs and has to be destroyed
  // before it.
  DemoForm form_;
  app::window::InvoiceWindow window_;
  app::window::FormWidget& widget_;
};

}  // namespace

std::string playInWindow(const std::string& path) {
  auto loaded = loadScript(path);
  if (auto* error = std::get_if<ParseError>(&loaded)) return error->toString();
  const Script& script = std::get<Script>(loaded);
  // Looked up before the Player exists because its constructor already builds the form. "init,
  // demo, as" gives true and "init, as" gives false; the size test comes first so that a
  // one-command script is not indexed past its end.
  const bool demo =
      script.commands.size() > 1 && std::holds_alternative<Demo>(script.commands[1].action);
  Player player(demo);
  return player.play(script);
}

}  // namespace windowtest
