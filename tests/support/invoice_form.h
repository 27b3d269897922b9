#pragma once
// The invoice tables a test's clerks (clerk::Clerk) work on.

#include <string>

#include "app/clerk/clerk.h"
#include "host/store_factory.h"
#include "tests/support/form_fixture.h"

namespace testsupport {

// Installs the shared tables (and demo invoices when asked) in `dir`, or in a store of any
// kind (one that holds no tables yet).
void installInvoiceTables(const std::string& dir, bool demo);
void installInvoiceTables(const host::StoreLocation& where, bool demo);

}  // namespace testsupport
