/*
 * Rebuilds invoices from their history entries and compares the result with what the shared tables
 * hold. A caller takes a snapshot with storedInvoices before the history begins and later hands it
 * to replayProblems. That gathers the invoice numbers, runs replay over the entries of each from
 * its snapshot state, and reads the same invoice back through storedInvoice. Both sides use one
 * form, master fields and lines by item number, so they compare directly. Unreadable tables throw;
 * differences come back as text.
 */
#include "tests/faults/history_replay.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "data/invoice_tables.h"
#include "host/tcursor.h"

namespace faults {

using data::HistoryChange;
using data::HistoryEntry;

namespace {

// Makes the record when it is not there yet, so the first field change of a new line or invoice
// also creates it.
ReplayedInvoice::Fields* recordOf(ReplayedInvoice& state, const HistoryChange& c) {
  if (c.record == data::kRecordLine) return &state.lines[c.itemNumber];
  if (!state.master) state.master.emplace();
  return &*state.master;
}

void drop(ReplayedInvoice& state, const HistoryChange& c) {
  if (c.record == data::kRecordLine)
    state.lines.erase(c.itemNumber);
  else
    state.master.reset();
}

// Every field of a record but the key fields and the invoice link.
ReplayedInvoice::Fields fieldsOf(const host::TableSchema& schema, host::TCursor& c) {
  // Starting at keyFields relies on the key fields standing first in the schema and on values()
  // having the schema's order.
  ReplayedInvoice::Fields fields;
  for (std::size_t i = static_cast<std::size_t>(schema.keyFields); i < schema.fields.size(); ++i)
    if (schema.fields[i].name != "InvoiceNumber") fields[schema.fields[i].name] = c.values()[i];
  return fields;
}

// Lines are listed even under "no invoice", so lines left without their master record show up in
// the message.
std::string describe(const ReplayedInvoice& s) {
  std::string text = s.master ? "invoice" : "no invoice";
  if (s.master)
    for (const auto& [f, v] : *s.master) text += " " + f + "=" + v.toString();
  for (const auto& [item, fields] : s.lines) {
    text += "; line " + item;
    for (const auto& [f, v] : fields) text += " " + f + "=" + v.toString();
  }
  return text;
}

}  // namespace

ReplayedInvoice replay(const std::vector<HistoryEntry>& newestFirst, ReplayedInvoice start) {
  ReplayedInvoice state = std::move(start);
  // The entries come newest first and are applied from the back: with Name set to "a" and later to
  // "b", the list holds b, a, and the replay ends at "b".
  for (auto e = newestFirst.rbegin(); e != newestFirst.rend(); ++e) {
    const bool stands =
        e->step == data::kStepTakeover ||
        std::any_of(e->changes.begin(), e->changes.end(),
                    [](const HistoryChange& c) { return c.change == data::kChangeStands; });
    // A takeover, or an entry with a "stands" change, describes the invoice afresh: the state is
    // emptied first, or records missing from that entry would survive from earlier ones.
    if (e->step == data::kStepDelete || stands) state = {};
    // Applying a delete's changes could bring records back through recordOf.
    if (e->step == data::kStepDelete) continue;
    for (const HistoryChange& c : e->changes) {
      if (c.change == data::kChangeRemoved) {
        drop(state, c);
      } else {
        (*recordOf(state, c))[c.field] = c.newValue;
      }
    }
  }
  return state;
}

ReplayedInvoice storedInvoice(host::Session& session, const std::string& invoice) {
  ReplayedInvoice out;
  host::TCursor master(session), detail(session);
  if (!master.open(data::kMasterTable) || !detail.open(data::kDetailTable))
    throw std::runtime_error("cannot open the tables: " + session.errors().topMessage());
  if (master.qLocate(host::Value::text(invoice))) out.master = fieldsOf(master.schema(), master);
  // An invoice without a master record is a valid result, so errors from the lookup must not
  // linger into the message of a failed scan.
  session.errors().clear();
  const bool read = detail.scan([&](host::TCursor& c) {
    if (c.fieldValue("InvoiceNumber").toString() == invoice)
      out.lines[c.fieldValue("itemNumber").toString()] = fieldsOf(c.schema(), c);
    return true;
  });
  if (!read) throw std::runtime_error("cannot read DETAIL.DB: " + session.errors().topMessage());
  return out;
}

ReplayedInvoices storedInvoices(host::Session& session) {
  ReplayedInvoices out;
  host::TCursor master(session);
  if (!master.open(data::kMasterTable))
    throw std::runtime_error("cannot open MASTER.DB: " + session.errors().topMessage());
  std::vector<std::string> numbers;
  const bool read = master.scan([&](host::TCursor& c) {
    numbers.push_back(c.fieldValue("InvoiceNumber").toString());
    return true;
  });
  if (!read) throw std::runtime_error("cannot read MASTER.DB: " + session.errors().topMessage());
  for (const std::string& invoice : numbers) out[invoice] = storedInvoice(session, invoice);
  return out;
}

std::vector<std::string> replayProblems(host::Session& session, const ReplayedInvoices& before) {
  std::set<std::string> invoices;
  // Numbers from the snapshot and the history keep deleted invoices in the check: replay and
  // tables must then both come out empty.
  for (const auto& [invoice, state] : before) invoices.insert(invoice);
  host::TCursor master(session), history(session);
  if (!master.open(data::kMasterTable) || !history.open(data::kHistoryTable))
    throw std::runtime_error("cannot open the tables: " + session.errors().topMessage());
  const bool read = master.scan([&](host::TCursor& c) {
    invoices.insert(c.fieldValue("InvoiceNumber").toString());
    return true;
  }) && history.scan([&](host::TCursor& c) {
    invoices.insert(c.fieldValue("InvoiceNumber").toString());
    return true;
  });
  if (!read) throw std::runtime_error("cannot read the tables: " + session.errors().topMessage());
  std::vector<std::string> problems;
  for (const std::string& invoice : invoices) {
    std::vector<HistoryEntry> entries;
    if (host::Status s = data::readInvoiceHistory(session.sharedStore(), invoice, entries); !s)
      throw std::runtime_error("cannot read the history: " + s.message());
    const auto start = before.find(invoice);
    // An invoice outside the snapshot must be explained by its entries alone; one inside it
    // without entries must be stored unchanged.
    const ReplayedInvoice replayed =
        replay(entries, start == before.end() ? ReplayedInvoice{} : start->second);
    const ReplayedInvoice stored = storedInvoice(session, invoice);
    if (replayed != stored)
      problems.push_back("invoice " + invoice + " replayed from " + std::to_string(entries.size()) +
                         " entries is " + describe(replayed) + ", stored " + describe(stored));
  }
  return problems;
}

}  // namespace faults
