#pragma once
// What the server store read outside a transaction, kept while nothing has changed: a form
// that looks again without anything new (its status line's count and position, the rows on
// show, the records its cursors read again) then asks the server nothing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/postgres/pg_connection.h"
#include "host/table_store.h"

namespace host::postgres {

class ReadCache {
 public:
  struct Entry {
    std::optional<std::vector<StoredRow>> rows;
    std::optional<std::int64_t> count;
  };

  // The entry of statement `sql` with `params`: what was kept of it at change stamp `stamp`,
  // or an empty entry to fill when the stamp has moved since (everything kept is then
  // dropped). The reference stays valid until the next call.
  Entry& entry(std::uint64_t stamp, const std::string& sql, const Params& params);

 private:
  // The forms ask few distinct reads between changes; past this many, start afresh.
  static constexpr std::size_t kMaxEntries = 64;

  std::optional<std::uint64_t> stamp_;
  std::map<std::string, Entry> entries_;
};

}  // namespace host::postgres
