/*
 * Looks up fields, indexes and rules in a table's structure, checks values against a rule, and
 * turns a structure into text and back. The lookups scan the schema's own vectors, so a pointer
 * they return holds until that vector is changed. parse takes the text apart in the order the
 * parts stand and checks key and index positions at the end, when the number of fields is known.
 */
#include "host/schema.h"

#include <algorithm>
#include <charconv>

namespace host {

int TableSchema::fieldIndex(std::string_view fieldName) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (equalsIgnoreCase(fields[i].name, fieldName)) return static_cast<int>(i);
  }
  return -1;
}

const IndexDef* TableSchema::findIndex(std::string_view indexName) const {
  for (const IndexDef& index : indexes) {
    if (equalsIgnoreCase(index.name, indexName)) return &index;
  }
  return nullptr;
}

// With keyFields 2 this gives {0, 1}; without a key the list is empty.
std::vector<int> TableSchema::keyOrder() const {
  std::vector<int> order;
  for (int i = 0; i < keyFields; ++i) order.push_back(i);
  return order;
}

bool FieldRule::allows(const Value& value) const {
  // A blank value is judged by `required` alone and never reaches the digit test.
  if (value.isBlank()) return !required;
  if (digits <= 0) return true;
  if (!value.isText()) return false;
  const std::string& text = value.asText();
  if (text.empty()) return true;
  // With digits 4, "0123" passes while "123" and "12a4" fail. The characters are compared
  // directly, so the locale has no say.
  return text.size() == static_cast<std::size_t>(digits) &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const FieldRule* TableSchema::ruleFor(int field) const {
  for (const FieldRule& r : rules)
    if (r.field == field) return &r;
  return nullptr;
}

// Key, indexes, rules and the table's own name are not compared. "Amount" and "AMOUNT" count as
// the same field name, but the same fields in another order do not match.
bool TableSchema::sameStructure(const TableSchema& other) const {
  if (fields.size() != other.fields.size()) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!equalsIgnoreCase(fields[i].name, other.fields[i].name) ||
        fields[i].type != other.fields[i].type) {
      return false;
    }
  }
  return true;
}

// Text form: "fields=Name:A40,Amount:$;key=1;index=InvoiceSequenceIndex:2,1".
std::string TableSchema::serialize() const {
  std::string out = "fields=";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += fields[i].name + ':' + typeCode(fields[i].type);
  }
  out += ";key=" + std::to_string(keyFields);
  for (const IndexDef& index : indexes) {
    out += ";index=" + index.name + ':';
    for (std::size_t i = 0; i < index.fields.size(); ++i) {
      if (i) out += ',';
      out += std::to_string(index.fields[i]);
    }
  }
  return out;
}

namespace {

// There is one part more than there are separators: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty part. The parts are views into `s` and must not outlive its characters.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    parts.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

bool parseInt(std::string_view s, int& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // The number must fill the whole text, so "", "2x" and a value too large for int are refused.
  // "-1" does parse, which is why parse checks ranges itself.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// None of the separators ';', ':', ',' and '=' can be in a name, so a name that passes cannot be
// cut apart by split.
bool validName(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<TableSchema> TableSchema::parse(std::string_view name, std::string_view text) {
  TableSchema schema;
  schema.name = std::string(name);
  bool sawFields = false, sawKey = false;
  for (std::string_view part : split(text, ';')) {
    const std::size_t eq = part.find('=');
    // An empty part has no '=', so a text that ends in ';' is refused.
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view tag = part.substr(0, eq), body = part.substr(eq + 1);
    if (tag == "fields") {
      for (std::string_view f : split(body, ',')) {
        const std::size_t colon = f.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        FieldDef def{std::string(f.substr(0, colon)), {}};
        // parseTypeCode fills in def.type, which was left at its empty value above.
        if (!validName(def.name) || !parseTypeCode(f.substr(colon + 1), def.type))
          return std::nullopt;
        schema.fields.push_back(std::move(def));
      }
      sawFields = true;
    } else if (tag == "key") {
      if (!parseInt(body, schema.keyFields)) return std::nullopt;
      sawKey = true;
    } else if (tag == "index") {
      const std::size_t colon = body.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      IndexDef index{std::string(body.substr(0, colon)), {}};
      if (!validName(index.name)) return std::nullopt;
      // An index without positions, as "index=X:", fails here: split gives one empty part and
      // parseInt refuses it.
      for (std::string_view n : split(body.substr(colon + 1), ',')) {
        int pos = 0;
        if (!parseInt(n, pos)) return std::nullopt;
        index.fields.push_back(pos);
      }
      schema.indexes.push_back(std::move(index));
    } else {
      return std::nullopt;
    }
  }
  // Index parts may be absent, but the fields and key parts are required, even for a table without
  // a key ("key=0").
  if (!sawFields || !sawKey || schema.fields.empty()) return std::nullopt;
  if (schema.keyFields < 0 || schema.keyFields > static_cast<int>(schema.fields.size()))
    return std::nullopt;
  // Positions count from 0, so with three fields 2 is the last one allowed. Checked after the loop
  // because an index part may stand before the fields part.
  for (const IndexDef& index : schema.indexes) {
    if (index.fields.empty()) return std::nullopt;
    for (int pos : index.fields) {
      if (pos < 0 || pos >= static_cast<int>(schema.fields.size())) return std::nullopt;
    }
  }
  return schema;
}

}  // namespace host
