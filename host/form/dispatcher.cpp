/*
 * Delivers each event in three stages: the root's handler as prefilter, then the handlers from the
 * target up its containers, then the default response. deliver() sets up the event's position and
 * catches Failure; resume() walks the rest. The position is kept in the event itself, so a handler
 * that calls doDefault() runs the remaining stages at once, and they don't run again when it
 * returns.
 */
#include "host/form/dispatcher.h"

#include "host/form/form.h"
#include "host/form/handler.h"

namespace host::form {

void Handler::handle(Event& event) {
  switch (event.kind()) {
    case EventKind::kOpen:
      open(event);
      break;
    case EventKind::kClose:
      close(event);
      break;
    case EventKind::kAction:
      action(event);
      break;
    case EventKind::kMenuAction:
      menuAction(event);
      break;
    case EventKind::kKeyPhysical:
      keyPhysical(event);
      break;
    case EventKind::kKeyChar:
      keyChar(event);
      break;
    case EventKind::kCanDepart:
      canDepart(event);
      break;
    case EventKind::kPushButton:
      pushButton(event);
      break;
    case EventKind::kError:
      error(event);
      break;
  }
}

const char* eventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::kOpen:
      return "open";
    case EventKind::kClose:
      return "close";
    case EventKind::kAction:
      return "action";
    case EventKind::kMenuAction:
      return "menuAction";
    case EventKind::kKeyPhysical:
      return "keyPhysical";
    case EventKind::kKeyChar:
      return "keyChar";
    case EventKind::kCanDepart:
      return "canDepart";
    case EventKind::kPushButton:
      return "pushButton";
    case EventKind::kError:
      return "error";
  }
  return "";
}

Form& Event::form() const { return target_->form(); }

// Runs the rest of the delivery inside the calling handler. A second call finds the event
// finished, runs nothing and just reports whether the error code is still peOK.
bool Event::doDefault() {
  if (dispatcher_) dispatcher_->resume(*this);
  return errorCode_ == peOK;
}

// An entry for the exact id hides the fallback, even when its function is empty: then nothing
// runs.
void DefaultResponses::respond(Event& event) const {
  auto it = table_.find({event.kind(), event.id()});
  if (it == table_.end()) it = table_.find({event.kind(), kAnyId});
  if (it != table_.end() && it->second) it->second(event);
}

namespace {
class DepthFrame {
 public:
  explicit DepthFrame(int& depth) : depth_(depth) { ++depth_; }
  ~DepthFrame() { --depth_; }

 private:
  int& depth_;
};
}  // namespace

void Dispatcher::deliver(Event& event) {
  if (depth_ >= kMaxDepth) {
    form_.errorLog(kNestingTooDeep, std::string("Events nested more than ") +
                                        std::to_string(kMaxDepth) + " deep: the " +
                                        eventKindName(event.kind()) + " event on " +
                                        event.target().name() + " was not run");
    event.setErrorCode(kNestingTooDeep);
    return;
  }
  DepthFrame frame(depth_);
  event.dispatcher_ = this;
  event.next_ = &event.target();
  event.finished_ = false;
  UIObject& root = form_.root();
  try {
    Handler* prefilter = root.handler();
    if (prefilter && &event.target() != &root && event.kind() != EventKind::kError) {
      event.preFilter_ = true;
      prefilter->handle(event);
      event.preFilter_ = false;
    }
    resume(event);
  } catch (const Failure& failure) {
    // No tryCall caught it: the event it is in fails.
    event.preFilter_ = false;
    // Keeps a doDefault() made later on this event from restarting the walk.
    event.finished_ = true;
    // A code set before the throw wins over the thrown one.
    if (event.errorCode() == peOK)
      event.setErrorCode(failure.code == peOK ? UserError : failure.code);
  }
}

void Dispatcher::resume(Event& event) {
  const bool wasPreFilter = event.preFilter_;
  event.preFilter_ = false;
  // Marks the event finished on every way out, exceptions included, and gives a prefilter that
  // called doDefault() its flag back.
  struct Finish {
    Event& e;
    bool pre;
    ~Finish() {
      e.finished_ = true;
      e.preFilter_ = pre;
    }
  } finish{event, wasPreFilter};
  UIObject& root = form_.root();
  while (!event.finished_) {
    if (event.errorCode() != peOK || event.defaultDisabled()) return;
    UIObject* object = event.next_;
    if (!object) {
      event.finished_ = true;
      defaults_.respond(event);
      return;
    }
    // Moves on before the handler runs, so that a doDefault() inside it continues with the
    // container instead of entering the same handler again. The root is left out, having had its
    // turn as prefilter.
    event.next_ = (object == &root || object->container() == &root) ? nullptr : object->container();
    if (object->handler()) object->handler()->handle(event);
  }
}

}  // namespace host::form
