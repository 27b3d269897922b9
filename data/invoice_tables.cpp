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
}  // namespace

host::TableSchema masterSchema() {
  host::TableSchema s;
  s.name = std::string(kMasterTable);
  s.fields = {{"InvoiceNumber", alpha(kKeyDigits)},
              {"Name", alpha(40)},
              {"Amount", kMoney},
              {"Date", kDate}};
  s.keyFields = 1;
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

std::string copyTableName(std::string_view bareTableName) {
  return std::string(host::kPrivateAlias) + std::string(bareTableName);
}

std::string formatKey(double key) {
  return host::zeroPadded(static_cast<std::int64_t>(key), kKeyDigits);
}

}  // namespace data
