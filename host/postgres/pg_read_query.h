#pragma once
// The SELECT of a read or a count over a view: its WHERE (restriction, filter, seek position)
// and ORDER BY, with every value a bound parameter in placeholder order.

#include <string>
#include <vector>

#include "host/postgres/pg_connection.h"
#include "host/table_store.h"

namespace host::postgres {

// The row-id column of every table.
inline constexpr const char* kIdColumn = "\"_id\"";

// `schema`'s columns as a select list: the row id, then each field in order.
[[nodiscard]] Status selectList(const TableSchema& schema, std::string& out);

class ReadQuery {
 public:
  enum class Select { kRecords, kIds };

  ReadQuery(const TableSchema& schema, const ViewSpec& view);
  // Only records whose `field` matches `wanted` as `kind` compares; call before build.
  [[nodiscard]] Status requireMatch(int field, const Value& wanted, FieldMatch kind);
  // SELECT ... LIMIT n from the seek position: whole records, or only their ids.
  [[nodiscard]] Status build(Seek seek, const StoredRow* from, std::size_t limit, std::string& sql,
                             Select select = Select::kRecords);
  // SELECT count(*) of the view.
  [[nodiscard]] Status buildCount(std::string& sql);
  const Params& params() const { return params_; }

 private:
  Status column(int term, std::string& out) const;
  Value termValue(const StoredRow& from, int term) const;
  std::string placeholder(const Value& v);
  std::string equals(const std::string& column, const Value& v);
  Status conditions(std::vector<std::string>& where);
  Status keyPredicate(Seek seek, const StoredRow& from, const std::vector<int>& terms,
                      std::string& out);
  Status nestedPredicate(Seek seek, const StoredRow& from, const std::vector<int>& terms,
                         std::size_t i, std::string& out);

  const TableSchema& schema_;
  const ViewSpec& view_;
  std::vector<int> order_;
  std::vector<int> fixed_;
  std::vector<std::string> required_;
  bool uniqueOrder_ = false;
  Params params_;
};

}  // namespace host::postgres
