// The expect forms about the invoices' entity locks and their history.

#include "app/admin.h"
#include "app/scenario/runner.h"
#include "data/invoice_history.h"

namespace scenario {

// The returned Outcome tells only whether the locks could be read. The answer itself is in holder,
// left as it was when the invoice has no lock, and in held, which may be null and is written just
// when a lock is found.
Outcome Runner::entityLock(const std::string& invoice, std::optional<std::string>& holder,
                           bool* held) {
  host::Session* s = inspector();
  // Before any init there is no store, and so no lock.
  if (!s) return Outcome::met();
  const host::StatusOr<std::vector<app::EntityLockInfo>> locks = app::listEntityLocks(*s);
  if (!locks) return Outcome::unmet("table Entitylk", locks.status().message());
  for (const app::EntityLockInfo& l : *locks) {
    // Plain text comparison is enough because the script parser has already padded the invoice
    // number to its 12-digit key.
    if (l.invoice == invoice) {
      holder = l.user;
      if (held) *held = l.held;
    }
  }
  return Outcome::met();
}

Outcome Runner::run(const ExpectLock& c) {
  std::optional<std::string> holder;
  if (Outcome o = entityLock(c.invoice, holder); !o.ok()) return o;
  if (holder && *holder == c.user) return Outcome::met();
  return Outcome::unmet("lock " + c.invoice + " " + c.user,
                        holder ? "lock by " + *holder : "no lock");
}

// Held and stale locks both fail this, since the held flag is not asked for: a stale one still
// names a holder.
Outcome Runner::run(const ExpectNoLock& c) {
  std::optional<std::string> holder;
  if (Outcome o = entityLock(c.invoice, holder); !o.ok()) return o;
  if (!holder) return Outcome::met();
  return Outcome::unmet("nolock " + c.invoice, "lock by " + *holder);
}

Outcome Runner::run(const ExpectLockState& c) {
  std::optional<std::string> holder;
  bool held = false;
  if (Outcome o = entityLock(c.invoice, holder, &held); !o.ok()) return o;
  const std::string want = (c.held ? "held " : "stale ") + c.invoice;
  // The missing lock is tested first because held still has its initial false then, which would
  // pass for stale.
  if (!holder) return Outcome::unmet(want, "no lock");
  if (held == c.held) return Outcome::met();
  return Outcome::unmet(want, (held ? "held by " : "stale lock by ") + *holder);
}

Outcome Runner::run(const ExpectHistory& c) {
  const std::string want = "history " + c.invoice + " " + std::to_string(c.entries);
  host::Session* s = inspector();
  // Before any init there is no store, and so no history.
  if (!s) return c.entries == 0 ? Outcome::met() : Outcome::unmet(want, "no tables installed");
  std::vector<data::HistoryEntry> entries;
  // A failed read is unmet even when N is 0, so an unreadable history is not taken for an empty
  // one.
  if (host::Status st = data::readInvoiceHistory(s->sharedStore(), c.invoice, entries); !st)
    return Outcome::unmet(want, st.message());
  const auto n = static_cast<std::int64_t>(entries.size());
  if (n == c.entries) return Outcome::met();
  return Outcome::unmet(want, "history " + c.invoice + " " + std::to_string(n));
}

}  // namespace scenario
