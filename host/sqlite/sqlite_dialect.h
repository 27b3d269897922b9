/*
 * Hands back SQL fragments as text and keeps no state; values travel apart from them, matched to
 * each "?" by position alone.
 */
#pragma once
// The embedded store's SQL where the stores' statements differ (see host/sql_dialect.h).

#include "host/sql_dialect.h"

namespace host::sqlite {

class SqliteDialect final : public SqlDialect {
 public:
  [[nodiscard]] Status quote(std::string_view name, std::string& out) const override;
  const char* idColumn() const override;
  std::string placeholder(std::size_t n) const override;
  const char* literal(bool truth) const override { return truth ? "1" : "0"; }
  bool equalsByIs() const override { return true; }
  const char* orderSuffix(Direction direction, Sorted kind) const override;
  bool bindsLimit() const override { return false; }
  bool boundsSeekRange() const override { return true; }
  std::string textPrefixTest(const std::string& column, const std::string& param) const override;
  // Passes through unchanged because the function textPrefixTest calls folds both sides itself.
  Value textPrefixValue(const Value& wanted) const override { return wanted; }
  // Appends length, low and high in the order of its three "?", so binds for earlier placeholders
  // must already be in; a low of 'A' binds as 65.
  std::string shapeTest(const std::string& column, const TextShape& shape,
                        std::vector<Value>& binds) const override;
};

}  // namespace host::sqlite
