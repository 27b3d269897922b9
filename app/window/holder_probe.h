#pragma once
// Who holds the invoice a form shows, for the status line: read from the lock table by the
// invoice's number whenever the window brings itself up to date. Only probes the lock, never
// takes it, so the holder is never delayed.

#include <memory>
#include <string>

namespace host::form {
class Form;
}
namespace host {
class Cursor;
}

namespace app::window {

class HolderProbe {
 public:
  // `form` must outlive the probe.
  explicit HolderProbe(host::form::Form& form);
  ~HolderProbe();

  // "Held by bob" when a running form holds the invoice shown, "Held by you" when it is this
  // form's user; "" when no one does, the invoice is new, or the lock table cannot be read.
  std::string describeHolder();

 private:
  host::form::Form& form_;
  std::unique_ptr<host::Cursor> locks_;
};

}  // namespace app::window
