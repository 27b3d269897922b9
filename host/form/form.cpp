#include "host/form/form.h"

namespace host::form {

bool isUserErrorCode(int code) {
  return code == UserError || (code >= UserError + 100 && code <= UserError + 103);
}

Form::Form(const FormSpec& spec, Session& session, Env& env, Dialogs& dialogs)
    : spec_(spec), session_(session), env_(env), dialogs_(dialogs), dispatcher_(*this) {
  root_ = std::make_unique<UIObject>(*this, nullptr, spec_.form);
  defaults().setFallback(EventKind::kError, [this](Event& e) { showHostError(e); });
}

Form::~Form() {
  // The engine's cursors go before the objects they show.
  editor_.reset();
}

UIObject* Form::find(std::string_view path) const {
  if (root_->children().empty()) return nullptr;
  return root_->children().front()->find(path);
}

Handler& Form::attach(UIObject& object, std::unique_ptr<Handler> handler) {
  handlers_.push_back(std::move(handler));
  object.setHandler(handlers_.back().get());
  return *handlers_.back();
}

bool Form::dmGet(std::string_view table, std::string_view field, Value& out) {
  if (editor_) return editor_->dmGet(table, field, out);
  errorLog(kNoSuchTable, "The form shows no tables");
  return false;
}

bool Form::dmPut(std::string_view table, std::string_view field, Value value) {
  if (editor_) return editor_->dmPut(table, field, std::move(value));
  errorLog(kNoSuchTable, "The form shows no tables");
  return false;
}

bool Form::raiseAction(UIObject& target, int id) {
  Event event(EventKind::kAction, target);
  event.setId(id);
  dispatcher_.deliver(event);
  return event.errorCode() == peOK;
}

void Form::postAction(UIObject& target, int id) { queue_.emplace_back(&target, id); }

void Form::deliverFromHost(Event& event) {
  dispatcher_.deliver(event);
  finishHostEvent(event.errorCode() != peOK);
}

void Form::setEditor(std::unique_ptr<Editor> editor) { editor_ = std::move(editor); }

Status Form::openEditor(RegionalSettings settings) {
  editor_ = std::make_unique<Editor>(*this, std::move(settings));
  return editor_->open();
}

Status Form::open(RegionalSettings settings) {
  HOST_RETURN_IF_ERROR(openEditor(std::move(settings)));
  Event opening(EventKind::kOpen, *root_);
  deliverFromHost(opening);
  if (opening.errorCode() != peOK) return Status::error(kFormRefused, "The form refused to open");
  editor_->refresh();
  return Status::ok();
}

bool Form::close() {
  if (editor_ && !editor_->requestClose()) return false;
  Event closing(EventKind::kClose, *root_);
  deliverFromHost(closing);
  return true;
}

void Form::finishHostEvent(bool failed) {
  endHostEvent(failed);
  runQueued();
}

// After an event that succeeded, the host's entries left on the stack were refusals that the
// logic checked and handled (a refused post taken as "the lock record exists", a lock retried
// while another user held the counter). Those on top go at once, so that the form's own entry
// is read as the top; those under one of the form's entries stay through the error event, where
// a display of the whole stack shows them as the host's reason for a fatal error the form
// reported, and go after it. The failures of default responses (a field whose text does not
// parse, met by a post that a button's action raised) and every entry of a failed event go to
// the error event.
void Form::endHostEvent(bool failed) {
  ErrorStack& errors = session_.errors();
  const auto handled = [failed](const ErrorEntry& e) {
    return !failed && !isUserErrorCode(e.code) && !e.eventFailure;
  };
  while (!errors.empty() && handled(errors.entries().back())) errors.pop();
  const TableStore::ReadOnlyRefusals& refusals = session_.sharedStore().readOnlyRefusals();
  const bool refused = refusals.count != readOnlyRefusalsSeen_;
  readOnlyRefusalsSeen_ = refusals.count;
  if (failed || !errors.empty()) {
    if (refused && readOnlyTold_) quietRefusal_ = refusals.last;
    readOnlyTold_ = readOnlyTold_ || refused;
    deliverErrorEvent();
    quietRefusal_.reset();
  }
  errors.removeIf(handled);
}

bool Form::toldQuietly() {
  if (!quietRefusal_) return false;
  if (!quietRefusal_->empty()) dialogs_.status(*quietRefusal_);
  quietRefusal_->clear();
  return true;
}

void Form::runQueued() {
  while (!queue_.empty()) {
    auto [target, id] = queue_.front();
    queue_.pop_front();
    Event event(EventKind::kAction, *target);
    event.setId(id);
    dispatcher_.deliver(event);
    endHostEvent(event.errorCode() != peOK);
  }
}

void Form::deliverErrorEvent() {
  session_.errors().reveal();
  Event event(EventKind::kError, *root_);
  dispatcher_.deliver(event);
}

// The host's own response to the error event: an entry of the host's on top is shown in a
// stop dialog and the stack emptied; entries of the form's logic are the form's to show.
void Form::showHostError(Event&) {
  ErrorStack& errors = session_.errors();
  if (errors.empty() || isUserErrorCode(errors.topCode()) || errors.topCode() == peOK) return;
  if (!toldQuietly()) dialogs_.stop("Error", errors.topMessage());
  errors.clear();
}

void Form::errorShow(const std::string& title) {
  if (toldQuietly()) {
    session_.errors().clear();
    return;
  }
  std::vector<std::string> messages;
  for (const ErrorEntry& entry : session_.errors().entries()) messages.push_back(entry.message);
  dialogs_.stack(title, messages);
  session_.errors().clear();
}

void Form::fail(int code, std::string text) {
  errorLog(code, std::move(text));
  throw Failure{code};
}

bool Form::tryCall(const std::function<void()>& body, const std::function<void()>& onFail) {
  try {
    body();
    return true;
  } catch (const Failure&) {
    if (onFail) onFail();
    return false;
  }
}

void Form::sleep(int ms) {
  if (ms > 0) env_.sleepMs(ms);
  runQueued();
  if (editor_) editor_->refresh();
}

}  // namespace host::form
