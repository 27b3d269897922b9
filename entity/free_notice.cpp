/*
 * Remembers one refused invoice in invoice.awaited and later finds out whether its lock has gone.
 * awaitFreeInvoice stores the number, the lock record's row and the store's change stamp; each
 * checkFreeInvoice call compares against them and either leaves the wait standing or ends it. The
 * lookup uses HolderTC, so EntityLockTC, which carries this form's own lock, is not moved.
 */
#include "entity/free_notice.h"

#include "host/form/form.h"

namespace entity {

namespace {

constexpr std::string_view kOfferEnd = ": you will be told when it is free";

// "000000000042" as the clerk says it: 42.
std::string spokenNumber(const host::Value& number) {
  const std::string text = number.toString();
  const std::size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? text : text.substr(first);
}

}  // namespace

std::string freeNoticeOffer(const std::string& holder) {
  return "Held by " + holder + std::string(kOfferEnd);
}

bool isFreeNoticeOffer(std::string_view text) { return text.ends_with(kOfferEnd); }

void awaitFreeInvoice(shell::InvoiceForm& invoice, const std::string& holder) {
  host::TCursor& EntityLockTC = invoice.EntityLockTC;
  const std::optional<host::RowId> record = EntityLockTC.recordId();
  if (!record) return;
  // The stamp starts empty, and an empty optional differs from every number, so without a stamp
  // the next look reads the record again.
  invoice.awaited = shell::InvoiceForm::AwaitedInvoice{EntityLockTC.fieldValue("EntityID"), *record,
                                                       std::nullopt};
  // The stamp the record was found under: a change after it makes the next look read again.
  if (const host::StatusOr<std::uint64_t> stamp = EntityLockTC.table().store->changeStamp(); stamp)
    invoice.awaited->stamp = *stamp;
  invoice.form().message(freeNoticeOffer(holder));
}

void checkFreeInvoice(shell::InvoiceForm& invoice) {
  if (!invoice.awaited) return;
  host::form::Form& form = invoice.form();
  const host::ErrorStackMark mark(form.session().errors());
  shell::InvoiceForm::AwaitedInvoice& awaited = *invoice.awaited;
  host::TCursor& EntityLockTC = invoice.EntityLockTC;
  if (EntityLockTC.recordStatus("Locked") &&
      EntityLockTC.fieldValue("EntityID") == awaited.number) {
    invoice.awaited.reset();
    return;
  }
  host::TCursor& HolderTC = invoice.HolderTC;
  if (!HolderTC.isOpen() && !HolderTC.open("Entitylk")) return;
  // The stamp is read before the record: a change landing between the two leaves an older stamp
  // stored, and the next look reads again instead of missing it.
  const host::StatusOr<std::uint64_t> read = HolderTC.table().store->changeStamp();
  const bool stampKnown = read.isOk();
  const std::uint64_t stamp = stampKnown ? *read : 0;
  bool free = false;
  if (!stampKnown || awaited.stamp != stamp) {
    if (HolderTC.qLocate(awaited.number)) {
      // The row is refreshed because the lock record may have been deleted and inserted anew since
      // the last look.
      awaited.lockRecord = *HolderTC.recordId();
      awaited.stamp = stampKnown ? std::optional(stamp) : std::nullopt;
    } else if (form.session().errors().topCode() == host::kRecordNotFound) {
      free = true;
    } else {
      return;  // the store did not answer: asked again at the next look
    }
  }
  if (!free) {
    const host::StatusOr<bool> held =
        form.session().probeRecordLock(HolderTC.table(), awaited.lockRecord);
    // A failed probe counts as still held.
    free = held.isOk() && !*held;
  }
  if (!free) return;
  // The number is copied out first, since the reset destroys what awaited refers to.
  const std::string number = spokenNumber(awaited.number);
  invoice.awaited.reset();
  form.message("Invoice " + number + " is free now");
}

}  // namespace entity
