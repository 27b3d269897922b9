#pragma once
// One event on its way through the form: the form's prefilter, the target, its containers up
// to the page, then the host's default response. The handlers' view of it is `eventInfo`.

#include <string>

#include "host/form/host_constants.h"

namespace host::form {

class UIObject;
class Form;
class Dispatcher;

enum class EventKind {
  kOpen,
  kClose,
  kAction,
  kMenuAction,
  kKeyPhysical,
  kKeyChar,
  kCanDepart,
  kPushButton,
  kError
};

const char* eventKindName(EventKind kind);

class Event {
 public:
  Event(EventKind kind, UIObject& target) : kind_(kind), target_(&target) {}

  EventKind kind() const { return kind_; }
  UIObject& target() const { return *target_; }
  Form& form() const;
  // True while the form's handler runs as the prefilter of an event aimed at another object.
  bool isPreFilter() const { return preFilter_; }

  // Any code but peOK ends the event: nothing further is delivered and no default response runs.
  void setErrorCode(int code) { errorCode_ = code; }
  int errorCode() const { return errorCode_; }
  // Drops the rest of the delivery, the default response included, without failing the event.
  void disableDefault() { defaultDisabled_ = true; }
  bool defaultDisabled() const { return defaultDisabled_; }
  // Delivers the rest now (remaining handlers, then the default response) and returns when it
  // is done; nothing more is delivered afterwards. True when the event has no error code.
  bool doDefault();

  // Action and menu events.
  int id() const { return id_; }
  void setId(int id) { id_ = id; }
  int actionclass() const { return actionClassOf(id_); }

  // Key events. keyChar carries the typed character(s) in `text` (UTF-8).
  int vCharCode() const { return vChar_; }
  void setVCharCode(int code) { vChar_ = code; }
  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  bool isAltKeyDown() const { return alt_; }
  bool isControlKeyDown() const { return ctrl_; }
  bool isShiftKeyDown() const { return shift_; }
  void setModifiers(bool ctrl, bool alt, bool shift) {
    ctrl_ = ctrl;
    alt_ = alt;
    shift_ = shift;
  }

  // Move events (canDepart): the object left, the one moved to, and why.
  int reason() const { return reason_; }
  UIObject* getTarget() const { return leaving_; }
  UIObject* getDestination() const { return destination_; }
  void setMove(UIObject* leaving, UIObject* destination, int reason) {
    leaving_ = leaving;
    destination_ = destination;
    reason_ = reason;
  }

 private:
  friend class Dispatcher;
  EventKind kind_;
  UIObject* target_;
  bool preFilter_ = false;
  int errorCode_ = peOK;
  bool defaultDisabled_ = false;
  // Delivery position: the next object whose handler runs; finished once the default ran or
  // the event ended.
  UIObject* next_ = nullptr;
  bool finished_ = false;
  Dispatcher* dispatcher_ = nullptr;

  int id_ = 0;
  int vChar_ = 0;
  std::string text_;
  bool ctrl_ = false, alt_ = false, shift_ = false;
  int reason_ = 0;
  UIObject* leaving_ = nullptr;
  UIObject* destination_ = nullptr;
};

}  // namespace host::form
