#pragma once
// The host's record-editing engine: the data objects' records, the focus and the field being
// edited, the user's keys, clicks and menu commands turned into events, and the host's
// default response to each event. Logic sees all of it through events and object properties.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/form/data_view.h"
#include "host/form/display_format.h"
#include "host/form/event.h"

namespace host::form {

class Form;
class UIObject;

// What the status line says when a change is tried in browse mode.
inline constexpr const char* kBrowseHint = "Browse mode: press F9 to edit";

// One key press as the keyboard gives it.
struct KeyInput {
  int vk = 0;        // Windows virtual-key code
  std::string text;  // what it types (UTF-8), empty for keys that type nothing
  bool ctrl = false, alt = false, shift = false;
};

// The keys that type `text`, one per UTF-8 character: a letter, digit or space by its key code
// as the keyboard gives it, any other character by its text alone; control characters none.
std::vector<KeyInput> keysTyping(const std::string& text);

class Editor {
 public:
  Editor(Form& form, RegionalSettings settings);
  ~Editor();

  // Opens the data objects' tables and puts the focus on the first field, in browse mode.
  [[nodiscard]] Status open();

  // Input, as the window and the driver deliver it. Each is one host-delivered event.
  void pressKey(const KeyInput& key);
  // A click: a button is pressed; a field gets the focus (row: 0-based line of a table frame).
  void click(UIObject& object, std::optional<int> row);
  // A menu command: the menu event, then (unless refused) its action.
  void menu(int actionId);
  // Asks the form to close, as the window's close button does. True when it may close.
  bool requestClose();

  // Line items entered from pasted text: each is a new line of the table frame that gets its
  // fields' texts typed, key by key, and is then posted, as a line the clerk types and posts.
  struct PastedLine {
    int row = 0;  // where the line stood in what was pasted (1-based), for the clerk
    std::vector<std::pair<UIObject*, std::string>> cells;  // fields of the table frame, in order
  };
  struct PasteOutcome {
    int entered = 0;                // lines posted, from the first
    std::optional<int> refusedRow;  // the row of the line the form refused, if one was
    std::string refusal;            // the first line of its message, as the clerk was shown it
  };
  // Enters `lines` in order, each in the blank line after the table frame's last (the line
  // being entered, if any, is posted first, as a move off it posts it). Each key and post is
  // an input of its own, as typed; the first refused stops the paste there, its message shown
  // as any refusal's is, and the lines before it stay entered. Requires edit mode and the
  // focus in the table frame (the caller's to check).
  PasteOutcome pasteLines(const std::vector<PastedLine>& lines);

  // Object properties.
  UIObject* focusField() const { return active(); }
  DataView* viewOf(UIObject& object);
  bool touched(UIObject& object);
  bool locked(UIObject& object);
  bool inserting(UIObject& object);
  bool blankRecord(UIObject& object);
  bool recordStatus(UIObject& object, std::string_view status);
  bool hasFocus(UIObject& object);
  std::int64_t nrecords(UIObject& object);
  // How many lines of the table frame showing `object` a click can pick: the lines there are
  // and, in edit mode, the blank one that a click below the last line offers, as the Down key
  // from the last one does. 0 outside the table frame.
  int clickableLines(UIObject& object);
  // A field's value in the shown record (its committed value, not text being typed).
  Value fieldValue(UIObject& field);
  // Writes a field as logic does; a blank record is begun.
  bool setFieldValue(UIObject& field, Value value);
  // A field as it shows: the text being typed while edited, else its value formatted; for a
  // table frame, on line `row` (0-based) or the current line.
  std::string displayText(UIObject& field, std::optional<int> row = std::nullopt);
  // Data-model access by table name to the shown record of that table.
  bool dmGet(std::string_view table, std::string_view field, Value& out);
  bool dmPut(std::string_view table, std::string_view field, Value value);
  // Opens `cursor` on the object's table, seeing what it shows, on its current record.
  [[nodiscard]] Status attach(Cursor& cursor, UIObject& object);
  // Shows the stored record `record` (a cursor's current one) in the object.
  bool resync(UIObject& object, std::optional<RowId> record);
  // Reads again what the store holds.
  void refresh();
  // The clerk's filter on the data object of `field`, as the window's Record menu sets it:
  // only records whose field, as displayed, matches `pattern` (the host's match patterns);
  // none removes every condition of that object's filter. Setting or removing it is a move of
  // the object: the field being edited is committed and the record left is posted, and on the
  // master the departure is raised first, so that the invoice shown is committed or the
  // filter refused. One input event: a refusal is shown as any input's is. False when refused.
  bool filter(UIObject& field, std::optional<std::string> pattern);

  // The caret in the focused field's displayText (a byte offset), and whether its whole text
  // is selected, for a window that draws them.
  std::size_t editCaret() const { return edit_.caret; }
  bool editSelectsAll() const { return edit_.selectAll; }

  const RegionalSettings& settings() const { return settings_; }
  DataView* master() { return master_.get(); }
  DataView* detail() { return detail_.get(); }

 private:
  struct EditState {
    std::string text;
    std::size_t caret = 0;  // in bytes
    bool selectAll = false;
    bool touched = false;
  };

  void registerResponses();
  // One line of pasteLines, delivered without the error display of its steps: false at the
  // first step refused.
  bool enterPastedLine(const PastedLine& line);
  // The filter itself, on a record already left.
  [[nodiscard]] Status setFilter(UIObject& field, std::optional<std::string> pattern);
  // Default responses.
  void onKeyPhysical(Event& e);
  void onKeyChar(Event& e);
  void onMenu(Event& e);
  void onPushButton(Event& e);
  // An action's response, looked up by its id in actionResponses; none for the form's own.
  void onAction(Event& e);

  // The default response to each action the host knows, one entry per action id.
  using ActionResponder = void (Editor::*)(Event&);
  struct ActionResponse {
    int id;
    ActionResponder respond;
  };
  static std::span<const ActionResponse> actionResponses();
  // Record and field actions (editor_record_responses.cpp).
  void onCommitField(Event& e);
  void onUndoField(Event& e);
  void onLockRecord(Event& e);
  void onWriteRecord(Event& e);  // DataPostRecord and DataUnlockRecord
  void onCancelRecord(Event& e);
  void onInsertRecord(Event& e);
  void onDeleteRecord(Event& e);
  void onLookup(Event& e);
  void onSearch(Event& e);
  void onRecalc(Event& e);
  // Moves (editor_move_responses.cpp).
  void onBeginFirstField(Event& e);
  void onRecordMove(Event& e);  // DataNextRecord ... DataPriorSet
  void onFieldForward(Event& e);
  void onFieldBackward(Event& e);
  void onFieldFirst(Event& e);
  void onFieldGroup(Event& e);  // FieldGroupForward and FieldGroupBackward
  // What the action responses share: the data object an action is for (the target's, else
  // the focused field's); whether the focused field is in `v`; whether the form is in edit
  // mode, saying on the status line that it is not; and a failed Status made the event's.
  DataView* targetView(Event& e);
  bool activeIn(const DataView* v);
  bool needsEdit();
  bool check(Event& e, const Status& s);
  // For the routines the logic calls (setFieldValue, dmPut, resync): a failure is logged on the
  // error stack, a success makes its top read kOk, as for any host routine.
  bool report(const Status& s);

  // Steps.
  bool fail(Event& e, const Status& s);
  // Reads `v` again; a failure is put before the user with the next error event (the step that
  // asked for it has been done and stands), once however often it repeats.
  void refreshView(DataView& v, std::optional<std::uint64_t> knownStamp = std::nullopt);
  bool commitField();
  bool beginChange(Event& e);
  void applyEdit(const KeyInput& key);
  // Whether `text` typed into `field` fits the field's size; what does not fit is said as a
  // commit of it says. Only text fields have a size in characters.
  [[nodiscard]] Status fitsField(UIObject& field, const std::string& text);
  // Whether a field given the focus has its whole text selected (so that typing replaces it)
  // or the caret at its end.
  enum class Selection { kCaretAtEnd, kWholeText };
  void focus(UIObject* field, Selection selection);
  void resetEditText();
  // Shows the field's value as stored now, keeping the caret and selection.
  void rereadEditText();
  UIObject* recordObjectOf(DataView& view);
  UIObject* dataObjectOf(DataView& view);
  UIObject* fieldNamed(DataView& view, std::string_view fieldName);
  std::vector<UIObject*> tabFields(DataView* within);
  bool leaveRecord(DataView& view, UIObject& destination, int reason);
  bool moveRecord(DataView& view, DataView::Move how, int reason);
  bool moveRow(int row, int reason);
  // `writeAction` writes the record left; none when it needs no write.
  bool leaveForOtherGroup(DataView& from, DataView& to, int reason, std::optional<int> writeAction);
  bool focusIntoDetail(UIObject* field, int reason);
  bool focusIntoMaster(UIObject* field, int reason);
  bool moveFocus(UIObject* field, int reason, Selection selection);
  void fieldStep(Event& e, int direction);
  void insertRecord(Event& e);
  void search(Event& e);
  void toggleEdit(Event& e);
  // Commits the field being edited and posts and releases the records of both objects; false
  // when one of them is refused.
  bool releaseRecords();
  int fieldIndex(UIObject& field);
  DisplayFormat formatOf(UIObject& field) const;
  // UserMove for a move the user's own input makes, ProgramMove for one logic raised.
  int moveReason() const;
  // Once the connection to the shared tables is lost and the clerk has been told, true after
  // saying so again on the status line: every input would only fail the same way. The form
  // can still be closed (requestClose).
  bool refusedAfterLoss();
  void deliverInput(Event& e);
  // Input that is no event of its own (a click, a filter): the moves it makes raise theirs,
  // and what they leave on the error stack is shown as for any event the host delivers. The
  // store is looked at before and after. Answers what `moves` answered.
  bool asInput(const std::function<bool()>& moves);
  // The field with the focus; the form keeps it.
  UIObject* active() const;

  Form& form_;
  RegionalSettings settings_;
  std::unique_ptr<DataView> master_, detail_;
  UIObject* masterObject_ = nullptr;
  UIObject* detailObject_ = nullptr;
  EditState edit_;
  bool userInput_ = false;
  // The lost connection has been met by an input, and so told in its dialog; later inputs are
  // refused on the status line (refusedAfterLoss).
  bool lossTold_ = false;
  // The master record last reported to the form's record-shown hook.
  std::optional<std::optional<RowId>> lastShown_;
};

}  // namespace host::form
