#pragma once
// Two clerks' invoice forms with the logic on one shared directory of demo invoices, and what
// the tests read back: counts, copy tables, lock records, who can lock what.

#include <memory>
#include <string>
#include <vector>

#include "host/form/host_constants.h"
#include "host/table.h"
#include "host/tcursor.h"
#include "tests/support/faulty_table_store.h"
#include "tests/support/invoice_form.h"
#include "tests/support/shared_store.h"

namespace testsupport {

// The first demo invoice, and its line items as InvoiceFixture::lines gives them.
inline const std::string kAcme = "000000000001";
inline const std::vector<std::string> kAcmeLines = {
    "1 2 Claw hammer 31.9", "2 10 Box of nails 42.5", "3 1 Spirit level 18.75"};

// What a rollback says, as a stop dialog, when the invoice's saved state is not whole.
inline const std::string kIncompleteRollback =
    "stop Error: The saved state of this invoice is incomplete, so it cannot be rolled back: "
    "commit or delete it";

class InvoiceFixture {
 public:
  // Demo invoices on a fresh store of `kind`.
  explicit InvoiceFixture(StoreKind kind = StoreKind::kEmbedded) : store(kind) {
    installInvoiceTables(store.location(), true);
  }

  // A clerk's form; with `faults`, its shared and private stores fail as planned.
  std::unique_ptr<::clerk::Clerk> clerk(const std::string& name, bool faults = false) {
    auto wrap = [this](host::Session& s) {
      s.wrapStores([this](std::unique_ptr<host::TableStore> store, bool isPrivate) {
        auto faulty = std::make_unique<testsupport::FaultyTableStore>(std::move(store));
        (isPrivate ? privateFaults : sharedFaults) = faulty.get();
        return std::unique_ptr<host::TableStore>(std::move(faulty));
      });
    };
    auto user = std::make_unique<::clerk::Clerk>(
        store.location(), store.privateRoot(), name,
        ::clerk::ClerkSetup::withLogic().before(faults ? std::function<void(host::Session&)>(wrap)
                                                       : std::function<void(host::Session&)>()));
    user->key(host::form::VK_F9);
    return user;
  }

  std::int64_t count(::clerk::Clerk& u, const std::string& table) {
    host::TCursor c(u.session());
    return c.open(table) ? c.nRecords() : -1;
  }
  bool exists(::clerk::Clerk& u, const std::string& table) {
    host::Table t(u.session());
    return t.attach(table) && t.isTable();
  }
  // Text fields of the stored line items of `invoice`, in line order.
  std::vector<std::string> lines(::clerk::Clerk& u, const std::string& invoice) {
    host::TCursor c(u.session());
    std::vector<std::string> out;
    if (!c.open("DETAIL.DB")) return out;
    (void)c.scan([&](host::TCursor& l) {
      if (l.fieldValue("InvoiceNumber").toString() == invoice)
        out.push_back(
            l.fieldValue("SequenceNumber").toString() + " " + l.fieldValue("Quantity").toString() +
            " " + l.fieldValue("Description").toString() + " " + l.fieldValue("Amount").toString());
      return true;
    });
    std::sort(out.begin(), out.end());
    return out;
  }
  // The stored name of `invoice`, as another session reads it.
  std::string storedName(const std::string& invoice) {
    const host::StatusOr<std::unique_ptr<host::Session>> other =
        host::Session::open(store.location().asRole("checker"), "", "checker");
    if (!other) return "(cannot open)";
    host::TCursor m(**other);
    if (!m.open("MASTER.DB") || !m.qLocate(host::Value::text(invoice))) return "(none)";
    return m.fieldValue("Name").toString();
  }
  // Whether another session can lock the master record and every line item of `invoice` now.
  bool othersCanLock(const std::string& invoice) {
    const host::StatusOr<std::unique_ptr<host::Session>> other =
        host::Session::open(store.location().asRole("checker"), "", "checker");
    if (!other) return false;
    host::TCursor m(**other), d(**other);
    if (!m.open("MASTER.DB") || !m.edit()) return false;
    bool ok = true;
    if (m.qLocate(host::Value::text(invoice))) ok = m.lockRecord();
    if (!d.open("DETAIL.DB") || !d.edit()) return false;
    (void)d.scan([&](host::TCursor& l) {
      if (l.fieldValue("InvoiceNumber").toString() == invoice) ok = ok && l.lockRecord();
      return true;
    });
    return ok;
  }

  SharedStore store;
  testsupport::FaultyTableStore* sharedFaults = nullptr;
  testsupport::FaultyTableStore* privateFaults = nullptr;
};

// Changes of every kind to invoice 1 (kAcme), typed by a clerk whose form shows it: the
// master's name, a line changed, one added, one deleted.
inline void changeAcme(clerk::Clerk& alice) {
  using namespace host::form;
  alice.type("Acme changed");
  alice.key(VK_F4);
  alice.type("5");  // the first line's quantity
  alice.key(VK_DOWN);
  alice.key(VK_DELETE, true);  // the second line goes
  alice.key(VK_DOWN);
  alice.key(VK_DOWN);  // the blank line after the last
  alice.type("9");
  alice.key(VK_TAB);
  alice.type("Added");
  alice.key(VK_TAB);
  alice.type("1");
  alice.key(VK_TAB);
}

}  // namespace testsupport
