#pragma once
// Shared tables filled with many invoices for the form benchmarks: written straight into the
// store in one transaction, since posting millions of records one by one would take hours.
// A filled directory is kept and used again by later runs.

#include <cstdint>
#include <string>

namespace bench {

// Makes sure `dir` holds the shared tables with `invoices` invoices of `lines` line items
// each, numbered from the counter as the form numbers them. Prints progress to stderr.
void ensureInvoiceStore(const std::string& dir, std::int64_t invoices, int lines);

}  // namespace bench
