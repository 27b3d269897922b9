#include "host/sqlite/sqlite_dialect.h"

#include "host/sqlite/sqlite_handle.h"
#include "host/sqlite/store_sql.h"
#include "host/sqlite/text_functions.h"
#include "host/table_store.h"

namespace host::sqlite {

Status SqliteDialect::quote(std::string_view name, std::string& out) const {
  out = quoteIdentifier(name);
  return Status::ok();
}

const char* SqliteDialect::idColumn() const { return kIdColumn; }

// Plain "?": the statement cache keys on the text, and every read of one shape shares it.
std::string SqliteDialect::placeholder(std::size_t) const { return "?"; }

// SQLite sorts NULL first ascending and last descending, as blank sorts.
const char* SqliteDialect::orderSuffix(Direction direction, Sorted) const {
  return direction == Direction::kDescending ? " DESC" : "";
}

// The store's own function folds both sides' ASCII letters (text_functions.h).
std::string SqliteDialect::textPrefixTest(const std::string& column,
                                          const std::string& param) const {
  return std::string(kBeginsIgnoringCase) + "(" + column + ", " + param + ")";
}

// The store's own check function (check_functions.h), which takes the shape's letters by code.
std::string SqliteDialect::shapeTest(const std::string& column, const TextShape& shape,
                                     std::vector<Value>& binds) const {
  binds.push_back(Value::integer(shape.length));
  binds.push_back(Value::integer(static_cast<unsigned char>(shape.low)));
  binds.push_back(Value::integer(static_cast<unsigned char>(shape.high)));
  return "_shaped(" + column + ", ?, ?, ?)";
}

}  // namespace host::sqlite
