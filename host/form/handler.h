#pragma once
// What form logic attaches to a display object: one C++ object per display object, overriding
// the event kinds it handles. The form's own handler also sees every event of the form first,
// as prefilter (eventInfo.isPreFilter() true).

#include "host/form/event.h"

namespace host::form {

class Handler {
 public:
  virtual ~Handler() = default;
  virtual void open(Event&) {}
  virtual void close(Event&) {}
  virtual void action(Event&) {}
  virtual void menuAction(Event&) {}
  virtual void keyPhysical(Event&) {}
  virtual void keyChar(Event&) {}
  virtual void canDepart(Event&) {}
  virtual void pushButton(Event&) {}
  virtual void error(Event&) {}

  // Calls the method for `event`'s kind.
  void handle(Event& event);
};

}  // namespace host::form
