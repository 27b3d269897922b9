#include "entity/commit_summary.h"

#include <map>
#include <vector>

#include "host/form/shown_text.h"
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

// Values as the form's fields show them (22-12-2026, $1,234.50), not as stored.
std::string fieldChanges(host::form::UIObject& shownBy, const host::TableSchema& schema,
                         const Record& before, const Record& after) {
  std::string out;
  for (std::size_t i = 0; i < schema.fields.size() && i < before.size() && i < after.size(); ++i) {
    if (before[i] == after[i]) continue;
    const std::string& name = schema.fields[i].name;
    out += (out.empty() ? "" : ", ") + name + " " + shownText(shownBy, name, before[i]) + " -> " +
           shownText(shownBy, name, after[i]);
  }
  return out;
}

std::string shownField(host::form::UIObject& Detail, const host::TCursor& lines, const Record& line,
                       const char* name) {
  const int i = lines.schema().fieldIndex(name);
  return i < 0 ? std::string() : shownText(Detail, name, line[static_cast<std::size_t>(i)]);
}

std::string lineText(host::form::UIObject& Detail, const host::TCursor& lines, const Record& line) {
  return shownField(Detail, lines, line, "Quantity") + " x " +
         shownField(Detail, lines, line, "Description") + ", " +
         shownField(Detail, lines, line, "Amount");
}

}  // namespace

std::string describeChanges(shell::InvoiceForm& invoice) {
  host::Session& session = invoice.form().session();
  const host::ErrorStackMark mark(session.errors());
  std::string out;
  auto add = [&](const std::string& line) { out += (out.empty() ? "" : "\n") + line; };

  host::form::UIObject& Master = invoice.object("Master");
  host::form::UIObject& Detail = invoice.object("Detail");
  host::TCursor MasterTC(session), MasterCopyTC(session), DetailTC(session), DetailCopyTC(session);
  std::map<std::string, Record> saved, now;
  const bool read = attach(MasterTC, Master) && MasterTC.hasRecord() &&
                    MasterCopyTC.open(std::string(host::kPrivateAlias) + MasterTC.tableName()) &&
                    attach(DetailTC, Detail) && DetailTC.dropGenFilter() &&
                    DetailCopyTC.open(std::string(host::kPrivateAlias) + DetailTC.tableName()) &&
                    readAll(DetailCopyTC, saved) && readAll(DetailTC, now);
  if (read) {
    if (MasterCopyTC.isEmpty()) {
      add("New invoice " +
          shownText(Master, MasterTC.schema().fields.front().name, MasterTC.values().front()));
    } else if (std::string changed = fieldChanges(Master, MasterTC.schema(), MasterCopyTC.values(),
                                                  MasterTC.values());
               !changed.empty()) {
      add("Invoice: " + changed);
    }
    for (const auto& [key, line] : now) {
      auto was = saved.find(key);
      if (was == saved.end()) {
        add("Line " + shownField(Detail, DetailTC, line, "SequenceNumber") +
            " added: " + lineText(Detail, DetailTC, line));
      } else if (std::string changed = fieldChanges(Detail, DetailTC.schema(), was->second, line);
                 !changed.empty()) {
        add("Line " + shownField(Detail, DetailTC, line, "SequenceNumber") +
            " changed: " + changed);
      }
    }
    for (const auto& [key, line] : saved) {
      if (!now.count(key))
        add("Line " + shownField(Detail, DetailTC, line, "SequenceNumber") +
            " deleted: " + lineText(Detail, DetailTC, line));
    }
  } else {
    out.clear();
  }
  return out;
}

}  // namespace entity
