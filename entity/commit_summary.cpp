#include "entity/commit_summary.h"

#include <map>
#include <vector>

#include "host/form/ui_object.h"
#include "host/tcursor.h"

namespace entity {

namespace {

using Record = std::vector<host::Value>;

// Every record a cursor sees, by its first field (the key).
bool readAll(host::TCursor& cursor, std::map<std::string, Record>& out) {
  return cursor.scan([&](host::TCursor& c) {
    out[c.values().front().toString()] = c.values();
    return true;
  });
}

std::string fieldChanges(const host::TableSchema& schema, const Record& before,
                         const Record& after) {
  std::string out;
  for (std::size_t i = 0; i < schema.fields.size() && i < before.size() && i < after.size(); ++i) {
    if (before[i] == after[i]) continue;
    out += (out.empty() ? "" : ", ") + schema.fields[i].name + " " + before[i].toString() + " -> " +
           after[i].toString();
  }
  return out;
}

std::string lineText(const host::TCursor& lines, const Record& line) {
  auto field = [&](const char* name) {
    const int i = lines.schema().fieldIndex(name);
    return i < 0 ? std::string() : line[static_cast<std::size_t>(i)].toString();
  };
  return field("Quantity") + " x " + field("Description") + ", " + field("Amount");
}

std::string lineNumber(const host::TCursor& lines, const Record& line) {
  const int i = lines.schema().fieldIndex("SequenceNumber");
  return i < 0 ? std::string() : line[static_cast<std::size_t>(i)].toString();
}

}  // namespace

std::string describeChanges(shell::InvoiceForm& invoice) {
  host::Session& session = invoice.form().session();
  const host::ErrorStackMark mark(session.errors());
  std::string out;
  auto add = [&](const std::string& line) { out += (out.empty() ? "" : "\n") + line; };

  host::TCursor MasterTC(session), MasterCopyTC(session), DetailTC(session), DetailCopyTC(session);
  std::map<std::string, Record> saved, now;
  const bool read = attach(MasterTC, invoice.object("Master")) && MasterTC.hasRecord() &&
                    MasterCopyTC.open(std::string(host::kPrivateAlias) + MasterTC.tableName()) &&
                    attach(DetailTC, invoice.object("Detail")) && DetailTC.dropGenFilter() &&
                    DetailCopyTC.open(std::string(host::kPrivateAlias) + DetailTC.tableName()) &&
                    readAll(DetailCopyTC, saved) && readAll(DetailTC, now);
  if (read) {
    if (MasterCopyTC.isEmpty()) {
      add("New invoice " + MasterTC.values().front().toString());
    } else if (std::string changed =
                   fieldChanges(MasterTC.schema(), MasterCopyTC.values(), MasterTC.values());
               !changed.empty()) {
      add("Invoice: " + changed);
    }
    for (const auto& [key, line] : now) {
      auto was = saved.find(key);
      if (was == saved.end()) {
        add("Line " + lineNumber(DetailTC, line) + " added: " + lineText(DetailTC, line));
      } else if (std::string changed = fieldChanges(DetailTC.schema(), was->second, line);
                 !changed.empty()) {
        add("Line " + lineNumber(DetailTC, line) + " changed: " + changed);
      }
    }
    for (const auto& [key, line] : saved) {
      if (!now.count(key))
        add("Line " + lineNumber(DetailTC, line) + " deleted: " + lineText(DetailTC, line));
    }
  } else {
    out.clear();
  }
  return out;
}

}  // namespace entity
