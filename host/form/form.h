#pragma once
// A running form: its object tree, the handlers attached to it, event delivery, the queue of
// posted actions, and the services form logic calls (error stack, dialogs, sleep, date, user
// name). One Form per user's form; it uses that user's session and never any global.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/env.h"
#include "host/form/dialogs.h"
#include "host/form/dispatcher.h"
#include "host/form/editor.h"
#include "host/form/handler.h"
#include "host/form/object_spec.h"
#include "host/form/ui_object.h"
#include "host/session.h"

namespace host::form {

class Form {
 public:
  Form(const FormSpec& spec, Session& session, Env& env, Dialogs& dialogs);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const FormSpec& spec() const { return spec_; }
  UIObject& root() { return *root_; }
  // The form's one page.
  UIObject& page() { return *root_->children().front(); }
  // An object by name or dotted path from the page ("Master.Name"); null when none.
  UIObject* find(std::string_view path) const;
  // Attaches `handler` to `object`; the form owns it. Attaching to the form itself makes it
  // the prefilter of every event.
  Handler& attach(UIObject& object, std::unique_ptr<Handler> handler);

  Session& session() { return session_; }
  Env& env() { return env_; }
  Dialogs& dialogs() { return dialogs_; }
  Dispatcher& dispatcher() { return dispatcher_; }
  DefaultResponses& defaults() { return dispatcher_.defaults(); }

  // The object that has the focus; the form itself before anything has it.
  UIObject& active() { return active_ ? *active_ : *root_; }
  void setActive(UIObject* object) { active_ = object; }
  // The focused object, or null before anything has the focus.
  UIObject* focused() const { return active_; }
  bool isEdit() const { return edit_; }
  // Called after the host has shown another record in the master object (and when the form
  // first shows one), for a notice about the record shown; it raises no events.
  void setRecordShownHook(std::function<void()> hook) { recordShown_ = std::move(hook); }
  const std::function<void()>& recordShownHook() const { return recordShown_; }
  // Called after each look the host takes at the store for the form's objects (the one before
  // and after each input, and the window's or the driver's between inputs), for a notice about
  // what others changed; it raises no events.
  void setStoreLookedAtHook(std::function<void()> hook) { storeLookedAt_ = std::move(hook); }
  const std::function<void()>& storeLookedAtHook() const { return storeLookedAt_; }
  // The record-editing engine, once opened; null for a form without one.
  Editor* editor() { return editor_.get(); }
  void setEditor(std::unique_ptr<Editor> editor);
  // Gives the form its record-editing engine and opens it: the data objects' tables, the
  // focus on the first field, browse mode.
  [[nodiscard]] Status openEditor(RegionalSettings settings);
  // Opens the form as a user meets it: the editor, then the form's open event, which the
  // logic may refuse (kFormRefused), then the data objects brought up to date.
  [[nodiscard]] Status open(RegionalSettings settings);
  // Closes it as a user does: false while the record being edited cannot be left or the user
  // answers No (the user has been told); otherwise the close event, and true.
  bool close();
  void setEdit(bool edit) { edit_ = edit; }

  // The shown record's field of a data-model table, also one no object shows ("itemNumber").
  bool dmGet(std::string_view table, std::string_view field, Value& out);
  bool dmPut(std::string_view table, std::string_view field, Value value);

  // Raised by logic: delivered now, nested; true when it ended without an error code.
  bool raiseAction(UIObject& target, int id);
  // Queued; runs after the current host-delivered event.
  void postAction(UIObject& target, int id);
  // An event the host itself delivers (a key, a click, a menu command): delivered, then the
  // error event when it failed or the error stack holds entries, then the queued actions,
  // each the same way.
  void deliverFromHost(Event& event);
  // Ends input that was no single event (a click's moves): the error event when `failed` or
  // the error stack holds entries, then the queued actions.
  void finishHostEvent(bool failed);
  // Runs the queued actions now.
  void runQueued();

  // The error stack.
  void errorLog(int code, std::string text) { session_.errors().push(code, std::move(text)); }
  int errorCode() const { return session_.errors().topCode(); }
  std::string errorMessage() const { return session_.errors().topMessage(); }
  void errorPop() { session_.errors().pop(); }
  void errorClear() { session_.errors().clear(); }
  // Shows the whole stack under `title`, then empties it.
  void errorShow(const std::string& title);
  // Pushes an entry and unwinds to the nearest tryCall, else fails the event it is in.
  [[noreturn]] void fail(int code, std::string text);
  // Runs `body`; when it fails, runs `onFail` (the error stack is kept) and answers false.
  bool tryCall(const std::function<void()>& body, const std::function<void()>& onFail);

  // Dialogs and the status line.
  std::string msgQuestion(const std::string& title, const std::string& text) {
    return dialogs_.question(title, text);
  }
  std::string msgQuestion(const std::string& title, const std::string& text,
                          const std::string& details) {
    return details.empty() ? dialogs_.question(title, text)
                           : dialogs_.question(title, text, details);
  }
  // A question whose Yes throws work away: No is the answer Enter gives.
  std::string msgQuestionDefaultingToNo(const std::string& title, const std::string& text) {
    return dialogs_.questionDefaultingToNo(title, text);
  }
  std::string msgInput(const std::string& title, const std::string& prompt) {
    return dialogs_.input(title, prompt);
  }
  // A store read-only for this user refuses every change alike: once an error event has shown
  // such a refusal, the error event of a later one puts it on the status line, in place of the
  // first dialog the event shows (msgStop, msgInfo, errorShow or the host's own), and shows no
  // other. Browsing, and events the store refuses nothing in, are shown as ever.
  void msgStop(const std::string& title, const std::string& text) {
    if (!toldQuietly()) dialogs_.stop(title, text);
  }
  void msgInfo(const std::string& title, const std::string& text) {
    if (!toldQuietly()) dialogs_.info(title, text);
  }
  void message(const std::string& text) { dialogs_.status(text); }

  // Waits `ms` milliseconds, then lets pending work finish as sleep() does.
  void sleep(int ms);
  // Lets pending work finish: runs the queued actions and brings the data objects up to date
  // with what cursors wrote, so the record shown, blankRecord and nrecords tell it.
  void sleep() { sleep(0); }
  Date date() const { return env_.today(); }
  // The name under which this user's work is recorded (the session's user), by the name form
  // logic calls it.
  // NOLINTNEXTLINE(readability-identifier-naming)
  std::string GetNetUserName() const { return session_.userName(); }

 private:
  void deliverErrorEvent();
  void endHostEvent(bool failed);
  void showHostError(Event& event);
  // During the error event of a change refused once more: true, after putting the refusal on
  // the status line the first time it is asked.
  bool toldQuietly();

  FormSpec spec_;
  Session& session_;
  Env& env_;
  Dialogs& dialogs_;
  std::unique_ptr<UIObject> root_;
  std::unique_ptr<Editor> editor_;
  std::vector<std::unique_ptr<Handler>> handlers_;
  Dispatcher dispatcher_;
  std::deque<std::pair<UIObject*, int>> queue_;
  UIObject* active_ = nullptr;
  bool edit_ = false;
  std::function<void()> recordShown_;
  std::function<void()> storeLookedAt_;
  // The shared store's refusals of this user's changes, as counted at the last event's end, and
  // whether an error event has shown one.
  std::uint64_t readOnlyRefusalsSeen_ = 0;
  bool readOnlyTold_ = false;
  // While the error event of a change refused once more is delivered: the refusal, emptied
  // once on the status line.
  std::optional<std::string> quietRefusal_;
};

// True for the error codes the form's logic uses for its own messages.
bool isUserErrorCode(int code);

}  // namespace host::form
