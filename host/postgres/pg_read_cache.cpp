#include "host/postgres/pg_read_cache.h"

namespace host::postgres {

ReadCache::Entry& ReadCache::entry(std::uint64_t stamp, std::uint64_t transaction,
                                   const std::string& sql, const Params& params) {
  if (stamp_ != std::pair(stamp, transaction)) {
    entries_.clear();
    stamp_ = std::pair(stamp, transaction);
  }
  // Each value with its length before it, so that no two lists of values make one key.
  std::string key = sql;
  for (const auto& p : params)
    key += p ? '\n' + std::to_string(p->size()) + ':' + *p : std::string("\nnull");
  if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  if (entries_.size() >= kMaxEntries) entries_.clear();
  return entries_[key];
}

const StoredRow* ReadCache::findRecord(std::string_view table, RowId id) const {
  for (const auto& [key, e] : entries_) {
    if (!e.rows || e.table != table) continue;
    for (const StoredRow& row : *e.rows)
      if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace host::postgres
