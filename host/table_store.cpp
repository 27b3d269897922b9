// The default implementations of the stores' checks: batches of read() in the order a check
// needs, compared as sorted streams, so that memory stays that of a batch whatever the size of
// the tables. A store that can look inside itself overrides them (the SQLite store does).

#include "host/table_store.h"

#include <algorithm>

#include "host/field_match.h"

namespace host {

namespace {

// Kinds in the order stores sort values of mixed kinds; one field holds one kind anyway.
int kindRank(const Value& v) {
  // Integers and other numbers share a rank, so compareStored orders them by value and not by
  // kind.
  if (v.isBlank()) return 0;
  if (v.isInteger() || v.isNumber()) return 1;
  if (v.isText()) return 2;
  return 3;
}

// The ranges are spelled out in ASCII, so the answer does not depend on the locale.
bool isLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A table's records in the order of `order` (field positions; empty: the key), read a batch
// at a time, forwards or backwards.
class RecordStream {
 public:
  // The store and the schema are held by reference and must outlive the stream.
  RecordStream(TableStore& store, const TableSchema& schema, std::vector<int> order,
               bool backwards = false)
      : store_(store), schema_(schema), backwards_(backwards) {
    view_.order = std::move(order);
  }
  // The next record, or null at the end.
  [[nodiscard]] Status next(const StoredRow*& row) {
    // A new batch is read only when the current one is used up. The pointer handed out points into
    // that batch, so a caller may use it only until its next call.
    if (at_ == batch_.size() && !done_) {
      const bool first = !started_;
      started_ = true;
      // The last record is saved before read() replaces the batch, because the next seek starts
      // strictly after it, or before it when going backwards.
      if (!batch_.empty()) last_ = std::move(batch_.back());
      const Seek seek = backwards_ ? (first ? Seek::kLast : Seek::kBefore)
                                   : (first ? Seek::kFirst : Seek::kAfter);
      HOST_RETURN_IF_ERROR(
          store_.read(schema_, view_, seek, first ? nullptr : &last_, kBatch, batch_));
      at_ = 0;
      // A short batch marks the end. 2500 records take reads of 1000, 1000 and 500; 2000 records
      // need a third, empty read to find it out.
      done_ = batch_.size() < kBatch;
    }
    row = at_ < batch_.size() ? &batch_[at_++] : nullptr;
    return Status::ok();
  }

 private:
  static constexpr std::size_t kBatch = 1000;
  TableStore& store_;
  const TableSchema& schema_;
  bool backwards_;
  ViewSpec view_;
  std::vector<StoredRow> batch_;
  StoredRow last_;
  std::size_t at_ = 0;
  bool started_ = false, done_ = false;
};

// Counting goes on past the limit: with limit 2 and five records found, rows holds the first two
// and total is 5.
void note(Findings& out, std::size_t limit, const StoredRow& row) {
  ++out.total;
  if (out.rows.size() < limit) out.rows.push_back(row);
}

// The values of `fields` of a record, compared field by field.
int compareFields(const StoredRow& a, const std::vector<int>& aFields, const StoredRow& b,
                  const std::vector<int>& bFields) {
  // The first differing field decides. The two lists pair up by position, so bFields must be at
  // least as long as aFields.
  for (std::size_t i = 0; i < aFields.size(); ++i) {
    const int c = compareStored(a.values[static_cast<std::size_t>(aFields[i])],
                                b.values[static_cast<std::size_t>(bFields[i])]);
    if (c != 0) return c;
  }
  return 0;
}

bool anyBlank(const StoredRow& row, const std::vector<int>& fields) {
  return std::any_of(fields.begin(), fields.end(),
                     [&](int f) { return row.values[static_cast<std::size_t>(f)].isBlank(); });
}

bool validField(const TableSchema& schema, int field) {
  return field >= 0 && static_cast<std::size_t>(field) < schema.fields.size();
}

Status badRequest(const std::string& what) { return Status::error(kBadValue, what); }

}  // namespace

bool TextShape::valid() const {
  return length > 0 && isLetterOrDigit(low) && isLetterOrDigit(high) && low <= high;
}

bool TextShape::matches(const Value& value) const {
  if (!value.isText()) return false;
  const std::string& text = value.asText();
  // The length is counted in bytes. For length 3 and '0' to '9', "042" matches, while "42" and
  // "4a2" do not.
  return text.size() == static_cast<std::size_t>(length) &&
         std::all_of(text.begin(), text.end(), [&](char c) { return c >= low && c <= high; });
}

int compareStored(const Value& a, const Value& b) {
  const int ra = kindRank(a), rb = kindRank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (ra) {
    case 0:
      return 0;
    case 1: {
      // Two integers are compared as integers because a double cannot tell large neighbours apart,
      // such as 2^53 and 2^53 + 1. A mixed pair goes through double.
      if (a.isInteger() && b.isInteger())
        return a.asInteger() < b.asInteger() ? -1 : (a.asInteger() > b.asInteger() ? 1 : 0);
      const double x = a.numeric(), y = b.numeric();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: {
      // char_traits<char> compares as unsigned char: byte order, as the stores sort text.
      const int c = a.asText().compare(b.asText());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    default:
      return a.asDate() < b.asDate() ? -1 : (b.asDate() < a.asDate() ? 1 : 0);
  }
}

Status TableStore::checkIntegrityAlongside(std::vector<std::string>& problems,
                                           const std::function<Status()>& meanwhile,
                                           const CheckProgress&) {
  // This default runs the two one after the other and reports no progress. A failed check returns
  // before `meanwhile` starts, and an empty `meanwhile` counts as success.
  HOST_RETURN_IF_ERROR(checkIntegrity(problems));
  return meanwhile ? meanwhile() : Status::ok();
}

StatusOr<Findings> TableStore::findMisshapen(const TableSchema& table, int field,
                                             const TextShape& shape, std::size_t limit) {
  if (!validField(table, field) || !shape.valid())
    return badRequest("A shape check of " + table.name + " names no field or no valid shape");
  return doFindMisshapen(table, field, shape, limit);
}

StatusOr<Value> TableStore::highestValue(const TableSchema& table, int field,
                                         const TextShape* shape) {
  if (!validField(table, field) || (shape && !shape->valid()))
    return badRequest("A search for the highest value of " + table.name +
                      " names no field or no valid shape");
  return doHighestValue(table, field, shape);
}

StatusOr<Findings> TableStore::findDuplicateKeys(const TableSchema& table, std::size_t limit) {
  // A table without a key has no key to repeat, so the answer is empty findings and not an error.
  if (table.keyFields <= 0) return Findings{};
  return doFindDuplicateKeys(table, limit);
}

StatusOr<Findings> TableStore::findSharedKeys(const TableSchema& table, const TableSchema& other,
                                              std::size_t limit) {
  // The merge compares the two keys field by field, so a key of two fields against one of three is
  // refused.
  if (table.keyFields <= 0 || table.keyFields != other.keyFields)
    return badRequest("Tables " + table.name + " and " + other.name +
                      " do not have keys of as many fields");
  return doFindSharedKeys(table, other, limit);
}

StatusOr<Findings> TableStore::findUnlinked(const TableSchema& table,
                                            const std::vector<int>& linkOrder,
                                            const TableSchema& target, std::size_t limit) {
  const auto linkSize = static_cast<std::size_t>(target.keyFields);
  // The fields after the link are checked too, since the default part sorts its read by the whole
  // of linkOrder.
  if (target.keyFields <= 0 || linkOrder.size() < linkSize ||
      !std::all_of(linkOrder.begin(), linkOrder.end(), [&](int f) { return validField(table, f); }))
    return badRequest("The link of " + table.name + " to " + target.name +
                      " does not name as many fields as the key of " + target.name);
  return doFindUnlinked(table, linkOrder, target, limit);
}

StatusOr<Findings> TableStore::doFindMisshapen(const TableSchema& table, int field,
                                               const TextShape& shape, std::size_t limit) {
  Findings out;
  // Ordering by the field gives the findings their promised order. It allows no early stop, as
  // misshapen values can sort before, between and after the good ones.
  RecordStream records(*this, table, {field});
  for (const StoredRow* row = nullptr;;) {
    HOST_RETURN_IF_ERROR(records.next(row));
    if (!row) return out;
    if (!shape.matches(row->values[static_cast<std::size_t>(field)])) note(out, limit, *row);
  }
}

StatusOr<Value> TableStore::doHighestValue(const TableSchema& table, int field,
                                           const TextShape* shape) {
  // Reading from the high end makes the first match the answer. For a shape of three digits and
  // the values blank, "007", "120", "ABC", it passes over "ABC" and returns "120".
  RecordStream records(*this, table, {field}, /*backwards=*/true);
  for (const StoredRow* row = nullptr;;) {
    HOST_RETURN_IF_ERROR(records.next(row));
    // Blank sorts first: from the first blank on, nothing is left to find.
    if (!row || row->values[static_cast<std::size_t>(field)].isBlank()) return Value::blank();
    const Value& v = row->values[static_cast<std::size_t>(field)];
    if (!shape || shape->matches(v)) return v;
  }
}

StatusOr<Findings> TableStore::doFindDuplicateKeys(const TableSchema& table, std::size_t limit) {
  Findings out;
  const std::vector<int> key = table.keyOrder();
  // An empty order reads by key, which puts equal keys next to each other, so comparing with the
  // record just before is enough. Keys A, A, A, B give the second and third A, total 2.
  RecordStream records(*this, table, {});
  std::optional<StoredRow> previous;
  for (const StoredRow* row = nullptr;;) {
    HOST_RETURN_IF_ERROR(records.next(row));
    if (!row) return out;
    if (previous && compareFields(*previous, key, *row, key) == 0) note(out, limit, *row);
    // A copy is kept because the next call may refill the batch that `row` points into.
    previous = *row;
  }
}

StatusOr<Findings> TableStore::doFindSharedKeys(const TableSchema& table, const TableSchema& other,
                                                std::size_t limit) {
  Findings out;
  // The key positions of `table` are used for the records of both tables.
  const std::vector<int> key = table.keyOrder();
  // Both streams rise in key order, so one pass over each is enough. Keys 1, 3, 3, 5 against 2, 3,
  // 4 find both 3s, and the pass ends when 5 runs the other stream out.
  RecordStream records(*this, table, {}), others(*this, other, {});
  const StoredRow* theirs = nullptr;
  HOST_RETURN_IF_ERROR(others.next(theirs));
  for (const StoredRow* row = nullptr;;) {
    HOST_RETURN_IF_ERROR(records.next(row));
    if (!row) return out;
    if (anyBlank(*row, key)) continue;
    while (theirs && compareFields(*theirs, key, *row, key) < 0)
      HOST_RETURN_IF_ERROR(others.next(theirs));
    // With the other table used up, no later and higher key can match.
    if (!theirs) return out;
    // The other stream stays on its record after a match, so that further records of `table` with
    // the same key are found as well.
    if (compareFields(*theirs, key, *row, key) == 0) note(out, limit, *row);
  }
}

StatusOr<Findings> TableStore::doFindUnlinked(const TableSchema& table,
                                              const std::vector<int>& linkOrder,
                                              const TableSchema& target, std::size_t limit) {
  Findings out;
  const auto linkSize = static_cast<std::size_t>(target.keyFields);
  const std::vector<int> link(linkOrder.begin(),
                              linkOrder.begin() + static_cast<std::ptrdiff_t>(linkSize));
  const std::vector<int> key = target.keyOrder();
  // linkOrder begins with the link's fields, so the records arrive in the order of the target's
  // keys and the two streams can be merged. Links blank, 1, 2, 2, 4 against keys 1, 2, 3 note the
  // blank and the 4.
  RecordStream records(*this, table, linkOrder), owners(*this, target, {});
  const StoredRow* owner = nullptr;
  HOST_RETURN_IF_ERROR(owners.next(owner));
  for (const StoredRow* row = nullptr;;) {
    HOST_RETURN_IF_ERROR(records.next(row));
    if (!row) return out;
    // A blank link goes straight to the findings without moving the owners' stream.
    if (!anyBlank(*row, link)) {
      while (owner && compareFields(*owner, key, *row, link) < 0)
        HOST_RETURN_IF_ERROR(owners.next(owner));
      // The owner is kept after a match, since several records may link to it. When the owners run
      // out the loop goes on, because every record still to come is unlinked.
      if (owner && compareFields(*owner, key, *row, link) == 0) continue;
    }
    note(out, limit, *row);
  }
}

StatusOr<std::optional<StoredRow>> TableStore::lockAndFetch(const TableSchema& schema, RowId id) {
  // The lock comes first, so that no other connection holding it can change the record between the
  // read and the lock.
  HOST_RETURN_IF_ERROR(lockRecord(schema.name, id));
  StatusOr<std::optional<StoredRow>> row = fetch(schema, id);
  // Only a failed fetch gives the lock back. A record that is gone is a successful answer of
  // nullopt, and the caller then still holds the lock and must release it.
  if (!row) unlockRecord(schema.name, id);
  return row;
}

Status TableStore::updateAndUnlock(const TableSchema& schema, RowId id,
                                   const std::vector<Value>& values) {
  // A failed update returns before the unlock, so the caller keeps the lock and can try again or
  // release it.
  HOST_RETURN_IF_ERROR(update(schema, id, values));
  unlockRecord(schema.name, id);
  return Status::ok();
}

Status requireField(const TableSchema& schema, int field) {
  if (validField(schema, field)) return Status::ok();
  return Status::error(kUnknownField, "No field " + std::to_string(field) + " in " + schema.name);
}

StatusOr<std::optional<RowId>> TableStore::findFirst(const TableSchema& schema,
                                                     const ViewSpec& view, int field,
                                                     const Value& wanted, FieldMatch kind) {
  // The field is checked here once, so doFindFirst and its overrides can index the record's values
  // with it directly.
  HOST_RETURN_IF_ERROR(requireField(schema, field));
  return doFindFirst(schema, view, field, wanted, kind);
}

StatusOr<std::optional<RowId>> TableStore::doFindFirst(const TableSchema& schema,
                                                       const ViewSpec& view, int field,
                                                       const Value& wanted, FieldMatch kind) {
  // The lambda fixes the table and the view, leaving the search to choose only the seek, the
  // starting record and the batch size. Reads go through the virtual read(), so this works for any
  // store.
  return findFirstByReading(
      [&](Seek seek, const StoredRow* from, std::size_t limit, std::vector<StoredRow>& rows) {
        return read(schema, view, seek, from, limit, rows);
      },
      field, wanted, kind);
}

}  // namespace host
