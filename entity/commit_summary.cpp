/*
 * Compares the invoice as stored now with the copies made when it was locked, and returns the
 * differences as text. describeChanges reads both sides in one call, indexes their line items by
 * key, then walks the master record, the current line items and the copied ones, in that order.
 * The records land in the caller's struct when one is passed, so the commit can reuse them for its
 * history entry.
 */
#include "entity/commit_summary.h"

#include <map>
#include <vector>

#include "data/history_entry.h"
#include "host/form/shown_text.h"
#include "host/form/ui_object.h"
#include "host/tcursor.h"

namespace entity {

namespace {

using Record = std::vector<host::Value>;

// Every line item read, by its first field (the key).
std::map<std::string, Record> byKey(const std::vector<host::StoredRow>& lines) {
  std::map<std::string, Record> out;
  for (const host::StoredRow& line : lines) out[line.values.front().toString()] = line.values;
  return out;
}

// Values as the form's fields show them (22-12-2026, $1,234.50), not as stored.
std::string fieldChanges(host::form::UIObject& shownBy, const host::TableSchema& schema,
                         const Record& before, const Record& after) {
  std::string out;
  // Stops at the shortest of the three, so a record with fewer values than the schema is not read
  // past its end. A line going from 2 to 3 pieces gives "Quantity 2 -> 3, Amount $10.00 ->
  // $15.00".
  for (std::size_t i = 0; i < schema.fields.size() && i < before.size() && i < after.size(); ++i) {
    if (before[i] == after[i]) continue;
    const std::string& name = schema.fields[i].name;
    out += (out.empty() ? "" : ", ") + name + " " + shownText(shownBy, name, before[i]) + " -> " +
           shownText(shownBy, name, after[i]);
  }
  return out;
}

std::string shownField(host::form::UIObject& Detail, const host::TableSchema& lines,
                       const Record& line, const char* name) {
  const int i = lines.fieldIndex(name);
  // The sign is tested before the cast, which would turn a negative index into a huge position.
  return i < 0 ? std::string() : shownText(Detail, name, line[static_cast<std::size_t>(i)]);
}

std::string lineText(host::form::UIObject& Detail, const host::TableSchema& lines,
                     const Record& line) {
  return shownField(Detail, lines, line, "Quantity") + " x " +
         shownField(Detail, lines, line, "Description") + ", " +
         shownField(Detail, lines, line, "Amount");
}

}  // namespace

std::string describeChanges(shell::InvoiceForm& invoice, data::InvoiceReading* reading) {
  host::Session& session = invoice.form().session();
  const host::ErrorStackMark mark(session.errors());
  std::string out;
  auto add = [&](const std::string& line) { out += (out.empty() ? "" : "\n") + line; };

  host::form::UIObject& Master = invoice.object("Master");
  host::form::UIObject& Detail = invoice.object("Detail");
  host::TCursor MasterTC(session);
  data::InvoiceReading own;
  data::InvoiceReading& read = reading ? *reading : own;
  // The line items of the invoice shown, also those a filter hides, and their copies.
  if (!attach(MasterTC, Master) || !MasterTC.hasRecord() ||
      !data::readInvoice(session, MasterTC.values().front(), read) || !read.copiesFound) {
    // A partly filled reading must not reach the caller, which passes it on to the history.
    read = {};
    return out;
  }
  const host::TableSchema& lines = read.detail;
  // Matching by key rather than by SequenceNumber makes a renumbered line show as changed, not as
  // one deleted and one added.
  const std::map<std::string, Record> saved = byKey(read.copies.lines),
                                      now = byKey(read.shared.lines);
  // Copies without a master record mean the invoice was new when it was locked.
  if (!read.copies.master) {
    add("New invoice " +
        shownText(Master, MasterTC.schema().fields.front().name, MasterTC.values().front()));
  } else if (std::string changed = fieldChanges(Master, MasterTC.schema(),
                                                read.copies.master->values, MasterTC.values());
             !changed.empty()) {
    add("Invoice: " + changed);
  }
  for (const auto& [key, line] : now) {
    auto was = saved.find(key);
    if (was == saved.end()) {
      add("Line " + shownField(Detail, lines, line, "SequenceNumber") +
          " added: " + lineText(Detail, lines, line));
    } else if (std::string changed = fieldChanges(Detail, lines, was->second, line);
               !changed.empty()) {
      add("Line " + shownField(Detail, lines, line, "SequenceNumber") + " changed: " + changed);
    }
  }
  // These lines exist only among the copies, so their number and text are the ones from before the
  // change.
  for (const auto& [key, line] : saved) {
    if (!now.count(key))
      add("Line " + shownField(Detail, lines, line, "SequenceNumber") +
          " deleted: " + lineText(Detail, lines, line));
  }
  return out;
}

}  // namespace entity
