#include "app/window/holder_probe.h"

#include "host/cursor.h"
#include "host/form/editor.h"
#include "host/form/form.h"
#include "host/form/ui_object.h"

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
  if (!locks_) {
    locks_ = std::make_unique<host::Cursor>(form_.session());
    if (!locks_->open(kLockTable).isOk()) {
      locks_.reset();
      return "";
    }
  }
  if (!locks_->qLocate(value).isOk()) return "";
  const host::StatusOr<bool> held = locks_->probeLock();
  if (!held.isOk() || !*held) return "";
  const host::StatusOr<host::Value> holderValue = locks_->fieldValue(kHolderField);
  const std::string holder = holderValue.isOk() ? holderValue->toString() : std::string();
  return "Held by " + (holder == form_.session().userName() ? std::string("you") : holder);
}

}  // namespace app::window
