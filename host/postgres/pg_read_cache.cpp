/*
 * Keeps query results keyed by SQL text and bound values, for one transaction at a time.
 */
#include "host/postgres/pg_read_cache.h"

namespace host::postgres {

ReadCache::Entry& ReadCache::entry(std::uint64_t transaction, std::string_view table,
                                   const std::string& sql, const Params& params) {
  // Another transaction may see other rows, so its first lookup drops everything kept.
  if (transaction_ != transaction) {
    entries_.clear();
    transaction_ = transaction;
  }
  // Each value with its length before it, so that no two lists of values make one key.
  std::string key = sql;
  // The text "null" adds "4:null" while NULL adds "null", so they differ.
  for (const auto& p : params)
    key += p ? '\n' + std::to_string(p->size()) + ':' + *p : std::string("\nnull");
  if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  // Clearing comes before the insert so the new entry survives; references returned earlier
  // dangle.
  if (entries_.size() >= kMaxEntries) entries_.clear();
  Entry& made = entries_[key];
  made.source = table;
  return made;
}

void ReadCache::forgetTable(std::string_view table) {
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.source == table; });
}

const StoredRow* ReadCache::findRecord(std::string_view table, RowId id) const {
  for (const auto& [key, e] : entries_) {
    // An entry whose rows are not filled in yet is skipped.
    if (!e.rows || e.table != table) continue;
    for (const StoredRow& row : *e.rows)
      if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace host::postgres
