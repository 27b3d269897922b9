#include "shell/surrogate_key.h"

#include "host/form/services.h"
#include "shell/codes.h"
#include "shell/counter.h"

namespace shell {

std::string getSurrogateKey(InvoiceForm& invoice) {
  host::form::Form& form = invoice.form();
  host::TCursor& SequenceTC = invoice.SequenceTC;
  // The draw reports by its own message alone: what the host pushes for an attempt that is
  // retried, or for a release that the draw's message names, is dropped with a mark.
  host::ErrorStack& errors = form.session().errors();
  int nTries = 0;
  while (!SequenceTC.recordStatus("Locked")) {
    ++nTries;
    bool locked = false;
    int refusal = 0;
    std::string why;
    {
      const host::ErrorStackMark attempt(errors);
      locked = SequenceTC.lockRecord();
      if (!locked && !errors.empty()) {
        refusal = errors.topCode();
        why = errors.topMessage();
      }
    }
    // Only a counter held by another user is worth waiting for: a lost connection or a store
    // this user may not write ends the draw at once, with its cause.
    if (!locked && (refusal == host::kConnectionLost || refusal == host::kNotAllowed))
      form.fail(UserError + UserErrorFatal, "Unable to get sequence number: " + why);
    if (!locked) {
      if (nTries >= kTriesBeforeAsking) {
        if (form.msgQuestion("Confirmation",
                             "There have been 50 tries to get a sequence number\nContinue?") !=
            "Yes")
          form.fail(UserError + UserErrorFatal, "Unable to get sequence number");
        nTries = 0;
      }
      form.sleep(kRetryPauseMs);
    }
  }
  const host::Value theSequenceNumber = SequenceTC.fieldValue("SequenceNumber");
  if (!isUsableCounter(theSequenceNumber)) {
    // A key must never have more than 12 digits, nor be made of garbage: the counter is
    // released untouched.
    {
      const host::ErrorStackMark release(errors);
      (void)SequenceTC.unlockRecord();
    }
    if (isSpentCounter(theSequenceNumber))
      form.fail(UserError + UserErrorFatal,
                "Unable to get sequence number: every key of 12 digits has been handed out");
    form.fail(
        UserError + UserErrorFatal,
        "Unable to get sequence number: the counter in Sequence holds " +
            (theSequenceNumber.isBlank() ? std::string("nothing") : theSequenceNumber.toString()) +
            ", not a key of at most 12 digits");
  }
  const double n = theSequenceNumber.numeric();
  bool released = false;
  std::string why;
  {
    const host::ErrorStackMark release(errors);
    released = SequenceTC.setFieldValue("SequenceNumber", host::Value::number(n + 1)) &&
               SequenceTC.unlockRecord();
    // As for the lock: a refusal that every retry would meet again is the clerk's to know.
    if (!released && !errors.empty() &&
        (errors.topCode() == host::kConnectionLost || errors.topCode() == host::kNotAllowed))
      why = ": " + errors.topMessage();
    // The counter's change unwritten and still held would be posted again by every later
    // move and by leaving edit mode, each refused: it is dropped and the counter let go.
    if (!released) (void)(SequenceTC.cancelRecord() && SequenceTC.unlockRecord());
  }
  if (!released) form.fail(UserError + UserErrorFatal, "Unable to unlock sequence record" + why);
  std::string key;
  if (!host::form::format("W12,EZ", n, key))
    form.fail(UserError + UserErrorFatal, "Unable to get sequence number");
  return key;
}

}  // namespace shell
