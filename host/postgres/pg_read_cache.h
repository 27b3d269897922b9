#pragma once
// What the server store read, kept while nothing has changed: a form that looks again without
// anything new (its status line's count and position, the rows on show, the records its
// cursors read again) then asks the server nothing. Inside a repeatable-read transaction what
// it read stays as read but for its own writes: kept there too, for that transaction alone.
// Another connection's change drops everything kept (its notice names no table); this
// connection's own write drops what was read of the table it wrote, and nothing else.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/postgres/pg_connection.h"
#include "host/table_store.h"

namespace host::postgres {

class ReadCache {
 public:
  struct Entry {
    std::optional<std::vector<StoredRow>> rows;
    std::optional<std::int64_t> count;
    std::string table;      // whose whole records `rows` are, when they are
    std::size_t limit = 0;  // the most rows the read of `rows` asked for, when it had one
    std::string source;     // the table read
  };

  // The entry of statement `sql` with `params`, a read of `table`: what was kept of it in
  // `transaction` (0 outside one), or an empty entry to fill when the transaction has changed
  // since (everything kept is then dropped). The reference stays valid until the next call.
  Entry& entry(std::uint64_t transaction, std::string_view table, const std::string& sql,
               const Params& params);
  // Drops what was read of `table`.
  void forgetTable(std::string_view table);
  // Drops everything.
  void clear() { entries_.clear(); }
  // Record `id` of `table` as a read kept now holds it (whole, as a fetch reads it); null when
  // none does.
  const StoredRow* findRecord(std::string_view table, RowId id) const;

 private:
  // The forms ask few distinct reads between changes; past this many, start afresh.
  static constexpr std::size_t kMaxEntries = 64;

  std::optional<std::uint64_t> transaction_;
  std::map<std::string, Entry> entries_;
};

}  // namespace host::postgres
