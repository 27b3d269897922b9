/*
 * Installs tables at a store location, then adds demo invoices through a session if asked,
 * throwing on the first failure.
 */
#include "tests/support/invoice_form.h"

#include <stdexcept>

#include "app/admin.h"

namespace testsupport {

void installInvoiceTables(const std::string& dir, bool demo) {
  installInvoiceTables(host::StoreLocation::directory(dir), demo);
}

void installInvoiceTables(const host::StoreLocation& where, bool demo) {
  host::Status s = app::installTables(where, 1);
  if (!s) throw std::runtime_error(s.message());
  if (!demo) return;
  const host::StatusOr<std::unique_ptr<host::Session>> session =
      host::Session::open(where, "", "installer");
  s = session.status();
  // Runs only if the session opened; otherwise `s` still holds the open error for the throw below.
  if (s) s = app::addDemoInvoices(**session, *host::Date::fromYmd(2026, 12, 22));
  if (!s) throw std::runtime_error(s.message());
}

}  // namespace testsupport
