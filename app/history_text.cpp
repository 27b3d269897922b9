/*
 * Turns history entries into indented text for people and into a JSON array for tools. For the
 * text, shownByDesign builds a function that formats a value as the form's own field would, and
 * historyLines calls it for values that are not blank while it folds neighbouring changes of one
 * record into one line. The JSON writer passes values through jsonValue and ignores the form's
 * formats. Both keep the entries in the order given.
 */
#include "app/history_text.h"

#include <ostream>

#include "app/json_text.h"
#include "data/invoice_tables.h"
#include "host/form/shown_text.h"
#include "host/text.h"

namespace app {

using data::HistoryChange;
using data::HistoryEntry;

namespace {

// The field object of the data object showing `table`, bound to `field`.
const host::form::ObjectSpec* fieldSpec(const host::form::ObjectSpec& root,
                                        const std::string& table, const std::string& field,
                                        bool inTable) {
  // Handed down to the children, so a field several levels below the object that names the table
  // still matches.
  const bool here = inTable || host::equalsIgnoreCase(root.table, table);
  if (here && root.cls == host::form::ObjectClass::kField &&
      host::equalsIgnoreCase(root.field.empty() ? root.name : root.field, field))
    return &root;
  // Depth first, so the first match in design order wins; nullptr tells the caller that the form
  // does not show this field.
  for (const host::form::ObjectSpec& child : root.children)
    if (const auto* found = fieldSpec(child, table, field, here)) return found;
  return nullptr;
}

std::string recordName(const HistoryChange& c) {
  if (c.record != data::kRecordLine) return "Invoice";
  return "Line " + std::to_string(c.lineNumber) + " (item " + c.itemNumber + ")";
}

// The line number is not compared: a line item is told apart by its item number, and the printed
// line number is that of the first change in the run.
bool sameGroup(const HistoryChange& a, const HistoryChange& b) {
  return a.record == b.record && a.itemNumber == b.itemNumber && a.change == b.change;
}

// A takeover without changes ends in "the invoice then: nothing stored", other steps without
// changes in ", no changes".
std::string heading(const HistoryEntry& e) {
  std::string text =
      "Entry " + std::to_string(e.entry) + ", " + e.time + ": " + e.step + " by " + e.user;
  if (!e.fromUser.empty()) text += " from " + e.fromUser;
  if (e.step == data::kStepTakeover) text += ", whose program had ended; the invoice then:";
  if (e.changes.empty()) text += e.step == data::kStepTakeover ? " nothing stored" : ", no changes";
  return text;
}

// Only text and dates are quoted and escaped; other values go out bare.
void jsonValue(std::ostream& out, const host::Value& v) {
  if (v.isBlank()) {
    out << "null";
  } else if (v.isText() || v.isDate()) {
    jsonString(out, v.toString());
  } else {
    out << v.toString();
  }
}

}  // namespace

ShownValue shownByDesign(const host::form::FormSpec& form,
                         const host::form::RegionalSettings& settings) {
  return [form, settings](bool line, const std::string& field, const host::Value& value) {
    const host::TableSchema schema = line ? data::detailSchema() : data::masterSchema();
    const int index = schema.fieldIndex(field);
    // A field the schema does not know has no type to format by, so its plain text is shown. One
    // the schema knows but the form does not show falls back to the stored format below.
    if (index < 0) return value.toString();
    const auto* spec = fieldSpec(form.form, schema.name, field, false);
    const host::form::DisplayFormat format =
        spec ? host::form::displayFormatOf(form, *spec) : host::form::DisplayFormat::asStored();
    return host::form::formatValue(value, schema.fields[static_cast<std::size_t>(index)].type,
                                   format, settings);
  };
}

std::vector<std::string> historyLines(const std::vector<HistoryEntry>& entries,
                                      const ShownValue& shown) {
  std::vector<std::string> lines;
  // Blanks are caught before `shown` is called, so that "(blank) -> 5" reads clearly.
  auto text = [&](const HistoryChange& c, const host::Value& v) {
    return v.isBlank() ? std::string("(blank)") : shown(c.record == data::kRecordLine, c.field, v);
  };
  for (const HistoryEntry& e : entries) {
    lines.push_back(heading(e));
    // The inner loop moves `i` on. It takes at least one change each time, since the first change
    // is in its own group, so this loop ends.
    for (std::size_t i = 0; i < e.changes.size();) {
      const HistoryChange& first = e.changes[i];
      std::string line = "    " + recordName(first);
      if (first.change == data::kChangeAdded) line += " added";
      if (first.change == data::kChangeRemoved) line += " removed";
      line += ":";
      const char* separator = " ";
      for (; i < e.changes.size() && sameGroup(e.changes[i], first); ++i) {
        const HistoryChange& c = e.changes[i];
        line += separator + c.field + " ";
        // A changed field gives both values, as in "Quantity 2 -> 3"; an added one its new value,
        // a removed one its old.
        if (c.change == data::kChangeChanged)
          line += text(c, c.oldValue) + " -> " + text(c, c.newValue);
        else
          line += text(c, c.change == data::kChangeRemoved ? c.oldValue : c.newValue);
        separator = ", ";
      }
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

void writeHistoryJson(std::ostream& out, const std::vector<HistoryEntry>& entries) {
  out << "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const HistoryEntry& e = entries[i];
    // The comma goes before each entry but the first, so none trails.
    out << (i ? ",\n " : "\n ") << "{\"invoice\": ";
    jsonString(out, e.invoice);
    out << ", \"entry\": " << e.entry << ", \"step\": ";
    jsonString(out, e.step);
    out << ", \"user\": ";
    jsonString(out, e.user);
    out << ", \"time\": ";
    jsonString(out, e.time);
    out << ", \"fromUser\": ";
    if (e.fromUser.empty())
      out << "null";
    else
      jsonString(out, e.fromUser);
    out << ", \"changes\": [";
    for (std::size_t j = 0; j < e.changes.size(); ++j) {
      const HistoryChange& c = e.changes[j];
      out << (j ? ", " : "") << "{\"record\": ";
      jsonString(out, c.record);
      // The keys "line" and "item" are there for line items only; a reader must not expect them on
      // the invoice record.
      if (c.record == data::kRecordLine) {
        out << ", \"line\": " << c.lineNumber << ", \"item\": ";
        jsonString(out, c.itemNumber);
      }
      out << ", \"field\": ";
      jsonString(out, c.field);
      out << ", \"change\": ";
      jsonString(out, c.change);
      out << ", \"old\": ";
      jsonValue(out, c.oldValue);
      out << ", \"new\": ";
      jsonValue(out, c.newValue);
      out << "}";
    }
    out << "]}";
  }
  // With no entries this closes the bracket at once and gives [].
  out << (entries.empty() ? "]\n" : "\n]\n");
}

}  // namespace app
