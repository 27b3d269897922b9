#pragma once
// Event delivery: the form's prefilter, then the target and each container up to the page,
// then the host's default response, honouring an error code, disableDefault and doDefault.
// Nested raises are ordinary recursion, bounded in depth.

#include <functional>
#include <map>
#include <utility>

#include "host/form/event.h"

namespace host::form {

class Form;
class Handler;

// The host's own response to each event, looked up by kind and id (0: any id of the kind).
class DefaultResponses {
 public:
  using Response = std::function<void(Event&)>;
  void set(EventKind kind, int id, Response response) { table_[{kind, id}] = std::move(response); }
  void setFallback(EventKind kind, Response response) {
    table_[{kind, kAnyId}] = std::move(response);
  }
  void respond(Event& event) const;

 private:
  static constexpr int kAnyId = -1;
  std::map<std::pair<EventKind, int>, Response> table_;
};

// Thrown by fail(): unwinds to the nearest tryCall, else fails the event being delivered.
struct Failure {
  int code;
};

class Dispatcher {
 public:
  static constexpr int kMaxDepth = 64;

  explicit Dispatcher(Form& form) : form_(form) {}
  // Delivers `event` completely. Past kMaxDepth nested deliveries the event fails with a host
  // error instead of running.
  void deliver(Event& event);
  // The rest of `event`'s delivery, for doDefault.
  void resume(Event& event);
  int depth() const { return depth_; }
  DefaultResponses& defaults() { return defaults_; }

 private:
  Form& form_;
  DefaultResponses defaults_;
  int depth_ = 0;
};

}  // namespace host::form
