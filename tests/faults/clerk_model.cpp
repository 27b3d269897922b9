/*
 * Checks what the clerks' logs claim against what the tables hold. addLog replays each log into an
 * expected state per invoice, readStore collects names, line items and lock records from the
 * tables, and problems compares the two and returns a message for each mismatch. An announced
 * write may or may not be stored, a confirmed one must be, and a step that began without ending
 * may have left the invoice as before or as after it. Logs are added before problems is called,
 * since it judges by what has been replayed so far.
 */
#include "tests/faults/clerk_model.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/tcursor.h"

namespace faults {

namespace {

// Visits every record of `table`; throws with the store's message when the scan stops early.
void scanWhole(host::Session& session, host::TCursor& cursor, const char* table,
               const std::function<void(host::TCursor&)>& visit) {
  // The visitor always returns true, so a false result cannot come from it and means that the scan
  // itself broke off.
  const bool whole = cursor.scan([&](host::TCursor& c) {
    visit(c);
    return true;
  });
  if (!whole)
    throw std::runtime_error(std::string("cannot read ") + table + ": " +
                             session.errors().topMessage());
}

}  // namespace

StoredInvoices readStore(host::Session& session) {
  StoredInvoices out;
  host::TCursor master(session), detail(session), locks(session);
  if (!master.open("MASTER.DB") || !detail.open("DETAIL.DB") || !locks.open("Entitylk"))
    throw std::runtime_error("cannot open the tables: " + session.errors().topMessage());
  scanWhole(session, master, "MASTER.DB", [&](host::TCursor& c) {
    out.invoices[c.fieldValue("InvoiceNumber").toString()].name = c.fieldValue("Name").toString();
  });
  scanWhole(session, detail, "DETAIL.DB", [&](host::TCursor& c) {
    // The entry is created if no master record made it, so line items without a master show up as
    // an invoice with an empty name.
    out.invoices[c.fieldValue("InvoiceNumber").toString()].lines.insert(
        c.fieldValue("Description").toString());
  });
  scanWhole(session, locks, "Entitylk", [&](host::TCursor& c) {
    out.locks[c.fieldValue("EntityID").toString()] = c.fieldValue("UserID").toString();
  });
  return out;
}

void ClerkModel::addLog(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  bool postingInvoice = false;  // a new invoice announced, its number not yet logged
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what, invoice, text;
    // Words are split at white space, so a name or description in the log must contain none. A
    // line such as "begin-commit 1001" leaves text empty.
    words >> what >> invoice >> text;
    if (what == "posting-invoice") {
      announcedInvoiceNames_.insert(invoice);  // the second word is the name here
      postingInvoice = true;
      continue;
    }
    if (what == "invoice") postingInvoice = false;
    if (what == "kill") {
      // kill STEP OP TABLE before|after [in-transaction]
      ++kills_[invoice];
      if (line.ends_with(" in-transaction")) ++killsInTransaction_[invoice];
      continue;
    }
    if (what == "error") {
      errors_.push_back(line);
      continue;
    }
    const bool begin = what.starts_with("begin-"), end = what.starts_with("end-");
    if (what != "invoice" && what != "posting-line" && what != "line" && what != "posting-name" &&
        what != "name" && !begin && !end)
      continue;  // "done" and the like
    // An "invoice" line has to come first. Without this check the lookup below would create an
    // entry for a number that was never logged as made.
    if (what != "invoice" && !invoices_.count(invoice)) {
      errors_.push_back("log " + path + ": " + line + ", of an invoice it never made");
      continue;
    }
    Expected& e = invoices_[invoice];
    if (what == "invoice") {
      // A number logged a second time starts afresh here, but drawn_ keeps both entries, from
      // which problems reports the repeat.
      e = Expected{};
      e.name = text;
      drawn_.push_back(invoice);
    } else if (what == "posting-line") {
      e.announcedLines.insert(text);
      // The invoice is being changed again, so a lock record on it is legitimate until the next
      // step ends.
      e.stepEnded = false;
    } else if (what == "line") {
      e.lines.insert(text);
    } else if (what == "posting-name") {
      e.announcedNames.insert(text);
      e.stepEnded = false;
    } else if (what == "name") {
      e.name = text;
    } else if (begin) {
      if (e.state != Expected::State::kKnown) {
        errors_.push_back("log " + path + ": " + line + ", of an invoice that is gone");
        continue;
      }
      // Every write announced before it was confirmed, or the log would have ended there: as
      // before the step is exactly as logged. A commit changes no record of the invoice; a
      // rollback gives back the last commit's, or removes an invoice never committed; a
      // delete removes it.
      e.step = what.substr(6);
      e.stepEnded = false;
      e.before = Whole{true, e.name, e.lines};
      // Take an invoice committed as u-s1-000 with line u-s1-000L1, then renamed u-s1-000r005 and
      // given line u-s1-000r005L. On a rollback, before holds the new name and both lines, after
      // the old name and the first line. Had it never been committed, after would be an empty
      // Whole, meaning gone.
      e.after = e.step == "commit"                    ? e.before
                : e.step == "rollback" && e.committed ? e.atCommit
                                                      : Whole{};
      e.state = Expected::State::kEither;
    } else {
      // An end must match the step that is open, so "end-commit" after "begin-rollback" is an
      // error and leaves the state as it was.
      if (e.state != Expected::State::kEither || what.substr(4) != e.step) {
        errors_.push_back("log " + path + ": " + line + " without its beginning");
        continue;
      }
      e.stepEnded = true;
      // The outcome is settled now, so earlier announcements no longer excuse a differing name or
      // an extra line.
      e.announcedNames.clear();
      e.announcedLines.clear();
      if (e.after.exists) {
        e.state = Expected::State::kKnown;
        e.name = e.after.name;
        e.lines = e.after.lines;
        if (e.step == "commit") {
          e.committed = true;
          e.atCommit = e.after;
        }
      } else {
        e.state = Expected::State::kAbsent;
      }
    }
  }
  // The new invoice's lock record goes in before its master record: a kill between them
  // leaves the lock of a number that no invoice ever had.
  if (postingInvoice) ++cutNewInvoices_;
}

int ClerkModel::kills() const {
  int n = 0;
  for (const auto& [step, count] : kills_) n += count;
  return n;
}

std::vector<std::string> ClerkModel::problems(const StoredInvoices& stored) const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& key : drawn_) {
    if (!seen.insert(key).second) out.push_back("invoice number " + key + " handed out twice");
  }
  for (const auto& [invoice, s] : stored.invoices) {
    std::string previous;
    for (const std::string& l : s.lines) {
      // Comparing neighbours finds repeats because equal descriptions stand side by side in sorted
      // lines.
      if (l == previous) out.push_back("line " + l + " of " + invoice + " is there twice");
      previous = l;
    }
  }
  int unknownLocks = 0;
  for (const auto& [invoice, holder] : stored.locks) {
    // The lock of an invoice that is still stored is judged further down, where it is known
    // whether its last step ended.
    if (stored.invoices.count(invoice)) continue;
    if (invoices_.count(invoice))
      out.push_back("lock record of invoice " + invoice + " (" + holder + "), which is gone");
    else
      ++unknownLocks;
  }
  // Fewer locks than cut posts is fine, since a post can be cut before its lock is written. With
  // two cut posts, one or two such locks pass and a third is reported.
  if (unknownLocks > cutNewInvoices_)
    out.push_back(std::to_string(unknownLocks) + " lock records of invoices never made, after " +
                  std::to_string(cutNewInvoices_) + " posts of a new invoice cut short");
  for (const auto& [invoice, e] : invoices_) {
    auto it = stored.invoices.find(invoice);
    const bool there = it != stored.invoices.end();
    // Lock records are tolerated while a change or step is unfinished, as a killed clerk cannot
    // give its lock up.
    if (e.stepEnded && stored.locks.count(invoice))
      out.push_back("lock record of invoice " + invoice + " left after its " + e.step);
    if (e.state == Expected::State::kAbsent) {
      if (there) out.push_back("invoice " + invoice + " is there after its " + e.step);
      continue;
    }
    if (e.state == Expected::State::kEither) {
      const auto as = [&](const Whole& w) {
        if (!w.exists) return !there;
        if (!there || it->second.name != w.name) return false;
        // Building a set drops repeated lines, which the loop above has already reported, so the
        // comparison is about which lines are there.
        return std::set<std::string>(it->second.lines.begin(), it->second.lines.end()) == w.lines;
      };
      // Both whole states are accepted, but no mixture: a delete that removed one of two lines and
      // kept the master matches neither.
      if (!as(e.before) && !as(e.after)) {
        std::string found = there ? it->second.name + " with" : "gone";
        if (there)
          for (const std::string& l : it->second.lines) found += " " + l;
        out.push_back("invoice " + invoice + " is neither wholly as before nor wholly as after " +
                      "its " + e.step + ", which a kill cut: " + found);
      }
      continue;
    }
    if (!there) {
      out.push_back("invoice " + invoice + " (" + e.name + ") is lost");
      continue;
    }
    // If the log stops after "posting-name", the rename may or may not have reached the table, so
    // the old and the announced name both pass.
    if (it->second.name != e.name && !e.announcedNames.count(it->second.name))
      out.push_back("invoice " + invoice + " is named " + it->second.name + ", not " + e.name);
    for (const std::string& l : e.lines) {
      if (!it->second.lines.count(l)) out.push_back("line " + l + " of " + invoice + " is lost");
    }
    for (const std::string& l : it->second.lines) {
      // An extra line passes if it was announced, since the kill can fall between the write and
      // its "line" entry.
      if (!e.lines.count(l) && !e.announcedLines.count(l))
        out.push_back("line " + l + " of " + invoice + " was never posted");
    }
  }
  // Every other stored invoice is a demo invoice or a post that a kill cut short.
  for (const auto& [invoice, s] : stored.invoices) {
    // Names made by the edit mode contain "-s" before the seed, which is how they are told from
    // the invoices that were there at the start.
    if (invoices_.count(invoice) || s.name.find("-s") == std::string::npos) continue;
    if (!announcedInvoiceNames_.count(s.name))
      out.push_back("invoice " + invoice + " (" + s.name + ") was never posted");
  }
  return out;
}

}  // namespace faults
