#pragma once
// The SELECT of a read or a count over a view, for a store of SQL tables named after their
// fields: its WHERE (restriction, filter, a match required, the seek position) and ORDER BY,
// with every value bound, in placeholder order. The seek is keyset, not offset: a read is as
// cheap at the end of a table as at its start.

#include <cstddef>
#include <string>
#include <vector>

#include "host/sql_dialect.h"
#include "host/table_store.h"

namespace host {

class ReadQuery {
 public:
  // `dialect`, `schema` and `view` must outlive the query.
  ReadQuery(const SqlDialect& dialect, const TableSchema& schema, const ViewSpec& view);

  // Only records whose `field` matches `wanted` as `kind` compares; call before build.
  // kUnknownField when the table has no such field.
  [[nodiscard]] Status requireMatch(int field, const Value& wanted, FieldMatch kind);
  // SELECT `columns` ... LIMIT `limit` from the seek position; `from` is needed for kAfter,
  // kBefore and kAtOrAfter.
  [[nodiscard]] Status build(Seek seek, const StoredRow* from, std::size_t limit,
                             const std::string& columns, std::string& sql);
  // SELECT count(*) of the view.
  [[nodiscard]] Status buildCount(std::string& sql);
  // The values to bind, in placeholder order, of the statement built last.
  const std::vector<Value>& binds() const { return binds_; }

 private:
  struct Match {
    int field;
    Value wanted;
    FieldMatch kind;
  };

  Status column(int term, std::string& out) const;
  Value termValue(const StoredRow& from, int term) const;
  std::string placeholder(const Value& v);
  std::string equals(const std::string& column, const Value& v);
  Status conditions(std::vector<std::string>& where);
  Status keyPredicate(Seek seek, const StoredRow& from, const std::vector<int>& terms,
                      std::string& out);
  Status nestedPredicate(Seek seek, const StoredRow& from, const std::vector<int>& terms,
                         std::size_t i, std::string& out);

  const SqlDialect& dialect_;
  const TableSchema& schema_;
  const ViewSpec& view_;
  std::vector<int> order_;
  std::vector<int> fixed_;
  std::vector<Match> matches_;
  bool uniqueOrder_ = false;
  std::vector<Value> binds_;
};

}  // namespace host
