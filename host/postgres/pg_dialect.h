#pragma once
// The server store's SQL where the stores' statements differ (see host/sql_dialect.h), and
// the names its statements share.

#include <string>

#include "host/sql_dialect.h"
#include "host/table_store.h"

namespace host::postgres {

// The row-id column of every table.
inline constexpr const char* kIdColumn = "\"_id\"";

// `schema`'s columns as a select list: the row id, then each field in order.
[[nodiscard]] Status selectList(const TableSchema& schema, std::string& out);

class PgDialect final : public SqlDialect {
 public:
  [[nodiscard]] Status quote(std::string_view name, std::string& out) const override;
  const char* idColumn() const override { return kIdColumn; }
  std::string placeholder(std::size_t n) const override { return "$" + std::to_string(n); }
  const char* literal(bool truth) const override { return truth ? "TRUE" : "FALSE"; }
  bool equalsByIs() const override { return false; }
  const char* orderSuffix(Direction direction, Sorted kind) const override;
  bool bindsLimit() const override { return true; }
  bool boundsSeekRange() const override { return false; }
  std::string textPrefixTest(const std::string& column, const std::string& param) const override;
  Value textPrefixValue(const Value& wanted) const override;
  std::string shapeTest(const std::string& column, const TextShape& shape,
                        std::vector<Value>& binds) const override;
};

}  // namespace host::postgres
