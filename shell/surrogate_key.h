#pragma once
// The surrogate key generator: the next key from the one counter in "Sequence" that numbers
// invoices and line items alike, as 12 digits with leading zeros.

#include <string>

#include "shell/invoice_form.h"

namespace shell {

// Locks the counter record (retrying every 200 ms while another user holds it, asking the user
// after each 50 failed attempts), reads the value, stores the value plus one, releases the
// record and returns the value read. Fails with the host's fail (code UserError +
// UserErrorFatal), which unwinds to the caller's event: when the user gives up, when the
// counter cannot be released, and when the counter holds no whole number that a 12-digit key
// can show (the counter is then left as it was).
std::string getSurrogateKey(InvoiceForm& invoice);

inline constexpr int kTriesBeforeAsking = 50;
inline constexpr int kRetryPauseMs = 200;

}  // namespace shell
