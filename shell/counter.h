#pragma once
// The one counter in "Sequence" that numbers invoices and line items alike: what a usable
// counter holds, and one draw of a key for tools that add records outside a form.

#include <string>

#include "host/session.h"
#include "host/value.h"

namespace shell {

// A counter value a 12-digit key can show: a whole number from 0 to 999999999999.
bool isUsableCounter(const host::Value& value);
// One past the last 12-digit key: what the counter holds once every key has been handed out.
bool isSpentCounter(const host::Value& value);

// One attempt at the counter, without waiting: kRecordLocked while another user holds it,
// kBadValue (the counter left as it was) when it holds no usable key.
[[nodiscard]] host::Status drawKey(host::Session& session, std::string& key);

}  // namespace shell
