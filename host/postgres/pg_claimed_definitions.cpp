/*
 * Counts claims per table and keeps a definition only while its count is above zero; upper-case
 * keys make names differing in case share one entry.
 */
#include "host/postgres/pg_claimed_definitions.h"

#include "host/text.h"

namespace host::postgres {

void ClaimedDefinitions::claimed(std::string_view table) { ++claims_[toUpperAscii(table)]; }

void ClaimedDefinitions::released(std::string_view table) {
  const std::string key = toUpperAscii(table);
  auto it = claims_.find(key);
  if (it == claims_.end()) return;
  // After two claims, the first release leaves 1 and keeps the definition; the second drops both.
  if (--it->second > 0) return;
  claims_.erase(it);
  definitions_.erase(key);
}

const TableSchema* ClaimedDefinitions::find(std::string_view table) const {
  auto it = definitions_.find(toUpperAscii(table));
  return it == definitions_.end() ? nullptr : &it->second;
}

void ClaimedDefinitions::readWhileClaimed(const TableSchema& schema) {
  std::string key = toUpperAscii(schema.name);
  if (claims_.count(key)) definitions_.insert_or_assign(std::move(key), schema);
}

}  // namespace host::postgres
