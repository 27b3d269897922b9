#pragma once
// A table's structure: its fields in order, how many leading fields form the primary key, and
// its secondary indexes. Field and table names match without regard to letter case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/text.h"
#include "host/value.h"

namespace host {

struct FieldDef {
  std::string name;
  FieldType type;
  friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

struct IndexDef {
  std::string name;
  std::vector<int> fields;  // positions in TableSchema::fields
  friend bool operator==(const IndexDef&, const IndexDef&) = default;
};

// What a field's values must be beyond their type. A store states the rules in the table it
// creates, so that every writer, plain SQL included, keeps to them. They are not part of the
// text form: a table found in a store carries none, and one made without them works the same.
struct FieldRule {
  int field = 0;          // position in TableSchema::fields
  bool required = false;  // never blank
  // > 0: a value that is not blank or empty text is text of this many decimal digits.
  int digits = 0;
  bool allows(const Value& value) const;
  friend bool operator==(const FieldRule&, const FieldRule&) = default;
};

struct TableSchema {
  std::string name;  // bare table name, as "MASTER.DB"
  std::vector<FieldDef> fields;
  int keyFields = 0;  // the first keyFields fields form the unique primary key; 0: none
  std::vector<IndexDef> indexes;
  std::vector<FieldRule> rules;  // at most one per field

  // The rule on the field at `field`, or nullptr.
  const FieldRule* ruleFor(int field) const;

  // Position of the field, or -1. Case-insensitive.
  int fieldIndex(std::string_view fieldName) const;
  const IndexDef* findIndex(std::string_view indexName) const;
  // The key's field positions (0 .. keyFields-1).
  std::vector<int> keyOrder() const;

  // A one-line text form kept with the table; parse gives nullopt for a damaged text.
  std::string serialize() const;
  static std::optional<TableSchema> parse(std::string_view name, std::string_view text);

  // Same fields (names and types, in order), as copyRecord and create-like need.
  bool sameStructure(const TableSchema& other) const;
};

}  // namespace host
