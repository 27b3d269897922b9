#include "tests/faults/clerk_model.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/tcursor.h"

namespace faults {

StoredInvoices readStore(host::Session& session) {
  StoredInvoices out;
  host::TCursor master(session), detail(session), locks(session);
  if (!master.open("MASTER.DB") || !detail.open("DETAIL.DB") || !locks.open("Entitylk"))
    throw std::runtime_error("cannot open the tables: " + session.errors().topMessage());
  (void)master.scan([&](host::TCursor& c) {
    out.invoices[c.fieldValue("InvoiceNumber").toString()].name = c.fieldValue("Name").toString();
    return true;
  });
  (void)detail.scan([&](host::TCursor& c) {
    out.invoices[c.fieldValue("InvoiceNumber").toString()].lines.insert(
        c.fieldValue("Description").toString());
    return true;
  });
  (void)locks.scan([&](host::TCursor& c) {
    out.locks[c.fieldValue("EntityID").toString()] = c.fieldValue("UserID").toString();
    return true;
  });
  return out;
}

void ClerkModel::addLog(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what, invoice, text;
    words >> what >> invoice >> text;
    Expected& e = invoices_[invoice];
    if (what == "posting-invoice") {
      announcedInvoiceNames_.insert(invoice);  // the second word is the name here
      invoices_.erase(invoice);
    } else if (what == "invoice") {
      e = Expected{};
      e.name = text;
      drawn_.push_back(invoice);
    } else if (what == "posting-line") {
      e.announcedLines.insert(text);
    } else if (what == "line") {
      e.lines.insert(text);
    } else if (what == "posting-name") {
      e.announcedNames.insert(text);
    } else if (what == "name") {
      e.name = text;
    } else if (what == "begin-rollback" || what == "begin-delete") {
      // One transaction each: if a kill cuts it, the invoice is wholly as before or as after.
      const bool known = e.state == Expected::State::kKnown;
      e.before = Whole{e.state != Expected::State::kAbsent, e.name, e.lines};
      e.after = what == "begin-rollback" && e.committed
                    ? Whole{true, e.committedName, e.committedLines}
                    : Whole{};
      e.step = what.substr(6);
      e.state = known ? Expected::State::kEither : Expected::State::kUnknown;
    } else if (what.rfind("begin-", 0) == 0) {
      e.state = Expected::State::kUnknown;
    } else if (what == "end-commit") {
      e.state = Expected::State::kKnown;
      e.committed = true;
      e.committedName = e.name;
      e.committedLines = e.lines;
      e.announcedNames.clear();
      e.announcedLines.clear();
    } else if (what == "end-rollback" || what == "end-delete") {
      const bool restored = what == "end-rollback" && e.committed;
      e.state = restored ? Expected::State::kKnown : Expected::State::kAbsent;
      e.name = e.committedName;
      e.lines = e.committedLines;
      e.announcedNames.clear();
      e.announcedLines.clear();
    } else {
      invoices_.erase(invoice);
      if (what == "kill") ++kills_[invoice];  // the second word is the step
      if (what == "error") errors_.push_back(line);
    }
  }
}

std::vector<std::string> ClerkModel::problems(const StoredInvoices& stored) const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& key : drawn_) {
    if (!seen.insert(key).second) out.push_back("invoice number " + key + " handed out twice");
  }
  for (const auto& [invoice, e] : invoices_) {
    auto it = stored.invoices.find(invoice);
    if (e.state == Expected::State::kAbsent) {
      if (it != stored.invoices.end()) out.push_back("deleted invoice " + invoice + " is there");
      continue;
    }
    if (e.state == Expected::State::kUnknown) continue;
    if (e.state == Expected::State::kEither) {
      const auto as = [&](const Whole& w) {
        if (!w.exists) return it == stored.invoices.end();
        if (it == stored.invoices.end() || it->second.name != w.name) return false;
        const std::set<std::string> distinct(it->second.lines.begin(), it->second.lines.end());
        return distinct == w.lines && distinct.size() == it->second.lines.size();
      };
      if (it == stored.invoices.end() && stored.locks.count(invoice))
        out.push_back("invoice " + invoice + " is gone, its lock record left by its " + e.step);
      if (!as(e.before) && !as(e.after)) {
        std::string seen = it == stored.invoices.end() ? "gone" : it->second.name + " with";
        if (it != stored.invoices.end())
          for (const std::string& l : it->second.lines) seen += " " + l;
        out.push_back("invoice " + invoice + " is neither as before nor as after its " + e.step +
                      ", which a kill cut: " + seen);
      }
      continue;
    }
    if (it == stored.invoices.end()) {
      out.push_back("invoice " + invoice + " (" + e.name + ") is lost");
      continue;
    }
    if (it->second.name != e.name && !e.announcedNames.count(it->second.name))
      out.push_back("invoice " + invoice + " is named " + it->second.name + ", not " + e.name);
    for (const std::string& l : e.lines) {
      if (it->second.lines.count(l) != 1)
        out.push_back("line " + l + " of " + invoice + " is lost");
    }
    for (const std::string& l : it->second.lines) {
      if (!e.lines.count(l) && !e.announcedLines.count(l))
        out.push_back("line " + l + " of " + invoice + " was never posted");
    }
  }
  // Every other stored invoice is a demo invoice or a post that a kill cut short.
  for (const auto& [invoice, s] : stored.invoices) {
    if (invoices_.count(invoice) || s.name.find("-s") == std::string::npos) continue;
    bool announced = false;
    for (const std::string& n : announcedInvoiceNames_) announced = announced || s.name == n;
    if (!announced) out.push_back("invoice " + invoice + " (" + s.name + ") was never posted");
  }
  return out;
}

}  // namespace faults
