#include "host/postgres/pg_read_cache.h"

namespace host::postgres {

ReadCache::Entry& ReadCache::entry(std::uint64_t stamp, const std::string& sql,
                                   const Params& params) {
  if (stamp_ != stamp) {
    entries_.clear();
    stamp_ = stamp;
  }
  // Each value with its length before it, so that no two lists of values make one key.
  std::string key = sql;
  for (const auto& p : params)
    key += p ? '\n' + std::to_string(p->size()) + ':' + *p : std::string("\nnull");
  if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  if (entries_.size() >= kMaxEntries) entries_.clear();
  return entries_[key];
}

}  // namespace host::postgres
