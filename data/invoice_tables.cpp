#include "data/invoice_tables.h"

#include <cstdint>

#include "host/session.h"
#include "host/text.h"

namespace data {

using host::FieldKind;

namespace {
host::FieldType alpha(int n) { return {FieldKind::kAlpha, n}; }
constexpr host::FieldType kShort{FieldKind::kShort, 0};
constexpr host::FieldType kNumber{FieldKind::kNumber, 0};
constexpr host::FieldType kMoney{FieldKind::kMoney, 0};
constexpr host::FieldType kDate{FieldKind::kDate, 0};

// A surrogate key's field. Blank is allowed where the form writes a record before it fills the
// key (a new invoice, a line item, a line's link to its invoice), and wherever other clients may
// leave it so without the form's logic breaking.
host::FieldRule keyShape(const host::TableSchema& s, std::string_view field,
                         bool required = false) {
  return {s.fieldIndex(field), required, kKeyDigits};
}
}  // namespace

host::TableSchema masterSchema() {
  host::TableSchema s;
  s.name = std::string(kMasterTable);
  s.fields = {{"InvoiceNumber", alpha(kKeyDigits)},
              {"Name", alpha(40)},
              {"Amount", kMoney},
              {"Date", kDate}};
  s.keyFields = 1;
  s.rules = {keyShape(s, "InvoiceNumber")};
  return s;
}

host::TableSchema detailSchema() {
  host::TableSchema s;
  s.name = std::string(kDetailTable);
  s.fields = {{"itemNumber", alpha(kKeyDigits)},    {"SequenceNumber", kShort},
              {"InvoiceNumber", alpha(kKeyDigits)}, {"Quantity", kNumber},
              {"Description", alpha(40)},           {"Amount", kMoney}};
  s.keyFields = 1;
  s.indexes = {{std::string(kInvoiceSequenceIndex),
                {s.fieldIndex("InvoiceNumber"), s.fieldIndex("SequenceNumber")}}};
  s.rules = {keyShape(s, "itemNumber"), keyShape(s, "InvoiceNumber")};
  return s;
}

host::TableSchema sequenceSchema() {
  host::TableSchema s;
  s.name = std::string(kSequenceTable);
  s.fields = {{std::string(kCounterField), kNumber}};
  s.keyFields = 0;
  return s;
}

host::TableSchema entityLockSchema() {
  host::TableSchema s = entityLockSchemaV1();
  s.fields.push_back({std::string(kLockedSinceField), kNumber});
  // A lock record is posted with the number of the invoice it locks, never without.
  s.rules = {keyShape(s, "EntityID", true)};
  return s;
}

host::TableSchema entityLockSchemaV1() {
  host::TableSchema s;
  s.name = std::string(kEntityLockTable);
  s.fields = {{"EntityID", alpha(kKeyDigits)}, {"UserID", alpha(kUserIdWidth)}};
  s.keyFields = 1;
  return s;
}

host::TableSchema priorStateSchema() {
  host::TableSchema s;
  s.name = std::string(kPriorStateTable);
  s.fields = {{"EntityID", alpha(kKeyDigits)}, {"WasNew", kShort}};
  s.keyFields = 1;
  return s;
}

std::vector<host::TableSchema> sharedSchemas() {
  return {masterSchema(), detailSchema(), sequenceSchema(), entityLockSchema()};
}

std::vector<std::size_t> historyFields(const host::TableSchema& schema) {
  std::vector<std::size_t> fields;
  for (std::size_t i = static_cast<std::size_t>(schema.keyFields); i < schema.fields.size(); ++i)
    if (!host::equalsIgnoreCase(schema.fields[i].name, "InvoiceNumber")) fields.push_back(i);
  return fields;
}

host::TableSchema historySchema() {
  host::TableSchema s;
  s.name = std::string(kHistoryTable);
  s.fields = {{"InvoiceNumber", alpha(kKeyDigits)},
              {"Entry", kNumber},
              {"Position", kNumber},
              {"Step", alpha(8)},
              {"UserID", alpha(kUserIdWidth)},
              {"StepTime", alpha(20)},
              {"FromUser", alpha(kUserIdWidth)},
              {"Record", alpha(8)},
              {"LineNumber", kShort},
              {"ItemNumber", alpha(kKeyDigits)},
              {"Change", alpha(8)}};
  // Old and new values of each field the two tables' records have (the invoice's amount and a
  // line's share their columns, of one type).
  for (const host::TableSchema& record : {masterSchema(), detailSchema()}) {
    for (std::size_t f : historyFields(record)) {
      const host::FieldDef& field = record.fields[f];
      if (s.fieldIndex("Old" + field.name) >= 0) continue;
      s.fields.push_back({"Old" + field.name, field.type});
      s.fields.push_back({"New" + field.name, field.type});
    }
  }
  s.keyFields = 3;
  // Every row names its invoice.
  s.rules = {keyShape(s, "InvoiceNumber", true)};
  return s;
}

bool isHistoryOfThisVersion(const host::TableSchema& found) {
  const host::TableSchema expected = historySchema();
  return found.sameStructure(expected) && found.keyFields == expected.keyFields;
}

std::vector<host::TableSchema> installedSchemas() {
  std::vector<host::TableSchema> all = sharedSchemas();
  all.push_back(historySchema());
  return all;
}

std::string copyTableName(std::string_view bareTableName) {
  return std::string(host::kPrivateAlias) + std::string(bareTableName);
}

std::string formatKey(double key) {
  return host::zeroPadded(static_cast<std::int64_t>(key), kKeyDigits);
}

}  // namespace data
