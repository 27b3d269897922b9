#include "app/window/holder_probe.h"

#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/ui_object.h"
#include "host/tcursor.h"

namespace app::window {

namespace {
// The lock table of invoices and its fields.
constexpr const char* kLockTable = "Entitylk";
constexpr const char* kHolderField = "UserID";
}  // namespace

HolderProbe::HolderProbe(host::form::Form& form) : form_(form) {}

HolderProbe::~HolderProbe() = default;

std::string HolderProbe::describeHolder() {
  host::form::UIObject* number = form_.find("Master.InvoiceNumber");
  if (!number || !form_.editor()) return "";
  const host::Value value = form_.editor()->fieldValue(*number);
  if (value.isBlank()) return "";
  // No lock record is the usual answer, not an error for the clerk to see.
  const host::ErrorStackMark mark(form_.session().errors());
  if (!locks_) {
    locks_ = std::make_unique<host::TCursor>(form_.session());
    if (!locks_->open(kLockTable)) {
      locks_.reset();
      return "";
    }
  }
  bool held = false;
  if (!locks_->qLocate(value) || !locks_->probeLock(held) || !held) return "";
  const std::string holder = locks_->fieldValue(kHolderField).toString();
  return "Held by " + (holder == form_.session().userName() ? std::string("you") : holder);
}

}  // namespace app::window
