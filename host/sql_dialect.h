#pragma once
// What the two stores' SQL spells differently, for the statements both build the same way
// (the reads and counts over a view, the checks): each store gives its own, and the text
// around it is built once (read_query.h, check_queries.h, sql_text.h).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/status.h"
#include "host/value.h"

namespace host {

struct TextShape;

class SqlDialect {
 public:
  virtual ~SqlDialect() = default;

  // `name` (a table's or a field's) as a quoted identifier; kBadTableName for a name the store
  // cannot hold.
  [[nodiscard]] virtual Status quote(std::string_view name, std::string& out) const = 0;
  // The record id's column, as a statement names it.
  virtual const char* idColumn() const = 0;
  // The placeholder of the `n`th bound value of a statement, counting from 1.
  virtual std::string placeholder(std::size_t n) const = 0;
  // The condition that is always true, or never.
  virtual const char* literal(bool truth) const = 0;
  // Whether equality is "column IS ?" for every value, a blank one too (bound as NULL); else
  // it is "column = ?", and "column IS NULL" for a blank value.
  virtual bool equalsByIs() const = 0;
  // What follows a column of `kind` in ORDER BY, sorted in `direction`: blank sorts before
  // every value.
  enum class Direction { kAscending, kDescending };
  enum class Sorted { kField, kRecordId };  // the record id is never blank
  virtual const char* orderSuffix(Direction direction, Sorted kind) const = 0;
  // Whether LIMIT takes a bound value (one statement for every size of batch) or the number.
  virtual bool bindsLimit() const = 0;
  // Whether a seek past a value says "column >= value AND (...)" before the OR that states it
  // exactly: redundant, but a planner that cannot start an index range at an OR can at that.
  virtual bool boundsSeekRange() const = 0;
  // The test that `column`'s text begins with the text bound at `param`, ASCII letters
  // without regard to case, and the value to bind for `wanted` text.
  virtual std::string textPrefixTest(const std::string& column, const std::string& param) const = 0;
  virtual Value textPrefixValue(const Value& wanted) const = 0;
  // The test that `column` holds a text of `shape` (false for a blank value), its values
  // appended to `binds`, whose placeholders follow those already there.
  virtual std::string shapeTest(const std::string& column, const TextShape& shape,
                                std::vector<Value>& binds) const = 0;
};

}  // namespace host
