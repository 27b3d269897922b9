#pragma once
// Since when a lock record's holder has held its invoice: the moment is written into the record
// when the lock is taken (or a stale record taken over) and read back for the message that
// names the holder. A lock table without the field (a store from before it) is worked with as
// before: nothing is written, and the moment reads as unknown.

#include <string>

#include "host/form/form.h"
#include "host/tcursor.h"

namespace entity {

// Puts the Env's moment now into the lock record the cursor stands on (new, or locked to take
// it over), when its table has the field. False, with the cursor's entry on the error stack,
// when the write is refused.
bool stampLockedSince(host::form::Form& form, host::TCursor& lockRecord);

// " since 14:02" for the record the cursor stands on, in the clerk's time format and time zone;
// with the date before the time when that is not today (" since 21-12-2026 14:02"); "" when the
// moment is unknown. Leaves the error stack as it was.
std::string lockedSinceText(host::form::Form& form, host::TCursor& lockRecord);

}  // namespace entity
