// A search for the first record whose field matches, made inside the store and made by reading
// the view in batches (the default every store inherits): both must give the same answer, the
// one the form's search promises, for every kind of view and value.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/store_factory.h"
#include "host/table_store_wrapper.h"
#include "host/view_read.h"
#include "tests/support/assert_ok.h"
#include "tests/support/shared_store.h"
#include "tests/support/value_printer.h"

namespace {

using host::FieldMatch;
using host::RowId;
using host::Value;

// The store as a store without a search of its own sees it: the inherited default, reading.
class ReadingStore final : public host::TableStoreWrapper {
 public:
  using TableStoreWrapper::TableStoreWrapper;

 protected:
  // The base class is named explicitly to pass over the version in TableStoreWrapper; a call
  // without the qualifier would come straight back to this method and recurse.
  host::StatusOr<std::optional<RowId>> doFindFirst(const host::TableSchema& schema,
                                                   const host::ViewSpec& view, int field,
                                                   const Value& wanted, FieldMatch kind) override {
    return TableStore::doFindFirst(schema, view, field, wanted, kind);
  }
};

// The values are positions in peopleSchema().fields and in the value vectors, so the enum and the
// schema must change together.
enum Field { kKey, kName, kQty, kAmount, kWhen, kGroup };

host::TableSchema peopleSchema() {
  using host::FieldKind;
  host::TableSchema s;
  s.name = "PEOPLE.DB";
  s.fields = {{"Key", {FieldKind::kAlpha, 6}}, {"Name", {FieldKind::kAlpha, 24}},
              {"Qty", {FieldKind::kShort, 0}}, {"Amount", {FieldKind::kNumber, 0}},
              {"When", {FieldKind::kDate, 0}}, {"Grp", {FieldKind::kAlpha, 2}}};
  // The first field alone forms the key, so a view without an order of its own runs from K01 to
  // K09.
  s.keyFields = 1;
  return s;
}

Value text(const char* s) { return Value::text(s); }
// The result of fromYmd is dereferenced unchecked, so only real calendar dates may be passed.
Value day(int y, int m, int d) { return Value::date(*host::Date::fromYmd(y, m, d)); }

class FindFirstTest : public testsupport::OnEachStore {
 protected:
  // Two separate stores are opened on one location: one searches by its own means, the other is
  // wrapped so that it has to read. They are opened with kExisting because store_ has already set
  // the location up, and the table created through the first is the one the second reads.
  FindFirstTest() {
    const std::string user = "alice";
    store_under_test_ = testsupport::check(
        host::openStore(store_.location().asRole(user), host::StoreOpen::kExisting),
        "open the store");
    std::unique_ptr<host::TableStore> second = testsupport::check(
        host::openStore(store_.location().asRole(user), host::StoreOpen::kExisting),
        "open the store again");
    reading_ = std::make_unique<ReadingStore>(std::move(second));
    testsupport::check(store().createTable(schema_), "create PEOPLE.DB");
  }

  host::TableStore& store() { return *store_under_test_; }

  // Expects one value per schema field, in schema order. Records go straight to the store without
  // a cursor, so fitValue is called here to check them against their field types first.
  void add(std::vector<Value> values) {
    for (std::size_t i = 0; i < values.size(); ++i)
      testsupport::check(host::fitValue(schema_.fields[i].type, schema_.fields[i].name, values[i]),
                         "fit a value");
    const RowId id = testsupport::check(store().insert(schema_, values, nullptr), "insert");
    // The row id is remembered with its key, so that a search result can be named in the test. Ids
    // found by the second store are looked up here too, which requires both to give a record the
    // same id.
    keys_[id] = values[kKey].asText();
  }

  // The key of the record found, or "none".
  std::string keyOf(const std::optional<RowId>& id) { return id ? keys_.at(*id) : "none"; }

  // store_ comes first because the constructor opens the other two stores from its location, and
  // because it must outlive them.
  testsupport::SharedStore store_{GetParam()};
  host::TableSchema schema_ = peopleSchema();
  std::unique_ptr<host::TableStore> store_under_test_;
  std::unique_ptr<ReadingStore> reading_;
  std::map<RowId, std::string> keys_;
};

struct FindCase {
  const char* what;
  host::ViewSpec view;
  int field;
  Value wanted;
  FieldMatch kind;
  const char* expected;  // the key found, or "none"
};

// The members of ViewSpec are filled by position: the order first, then the restriction, then the
// filter.
host::ViewSpec orderedBy(std::vector<int> order) { return {std::move(order), {}, {}, {}}; }
host::ViewSpec restrictedTo(Value group) { return {{}, {{kGroup, std::move(group)}}, {}, {}}; }

TEST_P(FindFirstTest, TheStoreAndTheReadingDefaultFindTheSameFirstRecord) {
  // Keys in an order that puts the record a wildcard would wrongly match first.
  add({text("K01"), text("harbour cafe"), Value::integer(3), Value::number(12.5), day(2026, 1, 2),
       text("A")});
  // K02 has Qty 1 against 3 for K01: key order finds K01 for "harb", order by Qty finds K02.
  add({text("K02"), text("Harbour Cafe"), Value::integer(1), Value::number(7), day(2026, 3, 4),
       text("B")});
  // "100 Pure" comes before "100% Pure", so a search for "100%" that took the percent sign as a
  // wildcard would stop at K03 instead of K04.
  add({text("K03"), text("100 Pure"), Value::integer(2), Value::number(12.5), day(2026, 1, 2),
       text("A")});
  add({text("K04"), text("100% Pure"), Value::integer(4), Value::number(3.25), day(2026, 5, 6),
       text("B")});
  // The same trap for the underscore: as a wildcard, "a_b" would already match "axb" in K05.
  add({text("K05"), text("axb"), Value::integer(5), Value::number(1), day(2026, 5, 6), text("A")});
  add({text("K06"), text("a_b"), Value::integer(6), Value::number(2), day(2026, 5, 6), text("B")});
  // The record with blank Name, Amount and When: a search for a blank value must find it, and the
  // empty prefix must pass over it.
  add({text("K07"), Value::blank(), Value::integer(7), Value::blank(), Value::blank(), text("A")});
  add({text("K08"), text("\xC3\xA9lan"), Value::integer(8), Value::number(9), day(2026, 7, 8),
       text("B")});
  // With Qty 0 this record leads the order by Qty, so a search in that order has to step past at
  // least one record that does not match.
  add({text("K09"), text("Zed"), Value::integer(0), Value::number(9), day(2026, 7, 8), text("A")});

  // The expected keys follow from the records above. For the date under a filter, K01 and K03
  // share the date and the group A; by Qty, K03 (2) comes before K01 (3). For the empty prefix in
  // order of Name, blank K07 is skipped and "100 Pure" precedes "100% Pure", as a space sorts
  // before a percent sign. Folding is limited to ASCII: "LAN" matches "lan", but the capital
  // accented letter does not match the small one.
  const std::vector<FindCase> cases = {
      {"a prefix in another case", {}, kName, text("HARB"), FieldMatch::kTextPrefix, "K01"},
      {"the whole text in another case",
       {},
       kName,
       text("HARBOUR CAFE"),
       FieldMatch::kTextPrefix,
       "K01"},
      {"a prefix longer than the text",
       {},
       kName,
       text("harbour cafe!"),
       FieldMatch::kTextPrefix,
       "none"},
      {"order on a field other than the key", orderedBy({kQty}), kName, text("harb"),
       FieldMatch::kTextPrefix, "K02"},
      {"a restriction", restrictedTo(text("B")), kName, text("harb"), FieldMatch::kTextPrefix,
       "K02"},
      {"a percent sign is no wildcard", {}, kName, text("100%"), FieldMatch::kTextPrefix, "K04"},
      {"an underscore is no wildcard", {}, kName, text("a_b"), FieldMatch::kTextPrefix, "K06"},
      {"a percent sign alone", {}, kName, text("%"), FieldMatch::kTextPrefix, "none"},
      {"an underscore alone", {}, kName, text("_"), FieldMatch::kTextPrefix, "none"},
      {"ASCII letters fold beside other letters",
       {},
       kName,
       text("\xC3\xA9LAN"),
       FieldMatch::kTextPrefix,
       "K08"},
      {"letters beyond ASCII do not fold",
       {},
       kName,
       text("\xC3\x89lan"),
       FieldMatch::kTextPrefix,
       "none"},
      {"no record matches", {}, kName, text("zzz"), FieldMatch::kTextPrefix, "none"},
      {"the empty prefix skips blank fields", orderedBy({kName}), kName, text(""),
       FieldMatch::kTextPrefix, "K03"},
      {"a blank value finds a blank field", {}, kName, Value::blank(), FieldMatch::kEqual, "K07"},
      {"equal text is not a prefix", {}, kName, text("harbour"), FieldMatch::kEqual, "none"},
      {"a number", orderedBy({kQty}), kAmount, Value::number(12.5), FieldMatch::kEqual, "K03"},
      {"a short integer", {}, kQty, Value::integer(5), FieldMatch::kEqual, "K05"},
      {"a date under a filter",
       {{kQty}, {}, {{kGroup, text("A")}}, {}},
       kWhen,
       day(2026, 1, 2),
       FieldMatch::kEqual,
       "K03"},
      {"a prefix of a value that is not text compares equal",
       {},
       kQty,
       Value::integer(6),
       FieldMatch::kTextPrefix,
       "K06"},
      {"a restriction and a filter",
       {{}, {{kGroup, text("A")}}, {{kAmount, Value::number(12.5)}}, {}},
       kName,
       text("1"),
       FieldMatch::kTextPrefix,
       "K03"},
      {"a number outside the restriction", restrictedTo(text("B")), kAmount, Value::number(12.5),
       FieldMatch::kEqual, "none"},
  };
  for (const FindCase& c : cases) {
    // Adds the description to a failure message, since all the cases share the same lines below.
    SCOPED_TRACE(c.what);
    ASSERT_OK_AND_ASSIGN(const std::optional<RowId> inside,
                         store().findFirst(schema_, c.view, c.field, c.wanted, c.kind));
    ASSERT_OK_AND_ASSIGN(const std::optional<RowId> byReading,
                         reading_->findFirst(schema_, c.view, c.field, c.wanted, c.kind));
    // Both answers are compared with the written key and not with each other, so a mistake common
    // to both searches still shows.
    EXPECT_EQ(keyOf(inside), c.expected);
    EXPECT_EQ(keyOf(byReading), c.expected);
  }
}

// More records than one read of the default brings in, in an order other than the key's: the
// last record in view order is found, and a search that matches nothing reads to the end.
TEST_P(FindFirstTest, ASearchGoesOnPastTheFirstBatch) {
  constexpr int kRecords = 1100;
  std::string lastName, expected;
  double largest = -1;
  for (int i = 0; i < kRecords; ++i) {
    // Adding 100000 gives six digits throughout, which fills the key field exactly and keeps text
    // order equal to number order.
    const std::string key = std::to_string(100000 + i);
    const std::string name = "Name " + std::to_string(i);
    // 37 and 1100 have no common factor, so the amounts are the numbers 0 to 1099 once each, in
    // mixed order. The largest, 1099, falls to i = 327 (327 * 37 = 12099 = 10 * 1100 + 1099), that
    // is key 100327: last by Amount but in the middle by key.
    const double amount = (i * 37) % kRecords;
    if (amount > largest) {
      largest = amount;
      lastName = name;
      expected = key;
    }
    add({Value::text(key), Value::text(name), Value::integer(i % 100), Value::number(amount),
         Value::blank(), text("A")});
  }
  // The cast gives both list elements the same pointer type, which the braced list needs.
  for (host::TableStore* s : {&store(), static_cast<host::TableStore*>(reading_.get())}) {
    // The view is ordered by Amount, so the record sought is the 1100th and a search that ended
    // with its first batch would miss it.
    ASSERT_OK_AND_ASSIGN(std::optional<RowId> found,
                         s->findFirst(schema_, orderedBy({kAmount}), kName, Value::text(lastName),
                                      FieldMatch::kEqual));
    EXPECT_EQ(keyOf(found), expected);
    // Here no record matches, so the search must come to an end by itself after the last batch and
    // report nothing found.
    ASSERT_OK_AND_ASSIGN(found, s->findFirst(schema_, orderedBy({kAmount}), kName, text("nobody"),
                                             FieldMatch::kTextPrefix));
    EXPECT_EQ(keyOf(found), "none");
  }
}

// Record tests are the host's: the store alone cannot make them, so findFirstInView applies
// them while reading, and finds a record the store's own answer skips past.
TEST_P(FindFirstTest, RecordTestsOfTheViewAreAppliedByTheHost) {
  add({text("K01"), text("harbour cafe"), Value::integer(3), Value::number(1), Value::blank(),
       text("A")});
  add({text("K02"), text("Harbour Cafe"), Value::integer(1), Value::number(1), Value::blank(),
       text("A")});
  host::ViewSpec view;
  // Qty is 3 in K01 and 1 in K02, so the test lets only K02 through although both names match the
  // prefix.
  view.tests = {[](const std::vector<Value>& values) { return values[kQty].asInteger() < 2; }};
  ASSERT_OK_AND_ASSIGN(
      std::optional<RowId> found,
      host::findFirstInView(store(), schema_, view, kName, text("harb"), FieldMatch::kTextPrefix));
  EXPECT_EQ(keyOf(found), "K02");
  // The same search without the record test gives K01, which shows that the test alone moved the
  // answer above to K02.
  ASSERT_OK_AND_ASSIGN(found, host::findFirstInView(store(), schema_, {}, kName, text("harb"),
                                                    FieldMatch::kTextPrefix));
  EXPECT_EQ(keyOf(found), "K01");
}

// A search on a field the table lacks is refused alike by the store's own search, by the
// reading default and by the host's reading with record tests: none answers "not found".
TEST_P(FindFirstTest, ASearchOnAFieldTheTableLacksIsRefusedByEverySearch) {
  add({text("K01"), text("harbour cafe"), Value::integer(3), Value::number(1), Value::blank(),
       text("A")});
  host::ViewSpec tested;
  // The test accepts every record; it is there only to send findFirstInView down the path where
  // the host reads the records itself.
  tested.tests = {[](const std::vector<Value>&) { return true; }};
  // The two nearest positions outside the schema: -1, and 6, one past the last valid index 5.
  for (const int field : {-1, static_cast<int>(schema_.fields.size())}) {
    SCOPED_TRACE(field);
    const host::StatusOr<std::optional<RowId>> byStore =
        store().findFirst(schema_, {}, field, text("K01"), FieldMatch::kEqual);
    // A status of kUnknownField differs from an ok result that holds no row, which is how a search
    // without a match answers.
    EXPECT_EQ(byStore.status().code(), host::kUnknownField);
    EXPECT_FALSE(byStore.isOk());  // no record handed back
    const host::StatusOr<std::optional<RowId>> byReading =
        reading_->findFirst(schema_, {}, field, text("K01"), FieldMatch::kEqual);
    EXPECT_EQ(byReading.status().code(), host::kUnknownField);
    EXPECT_FALSE(byReading.isOk());
    // The bad position must be refused before a record's values are indexed with it, as the host's
    // own reading would otherwise do.
    const host::StatusOr<std::optional<RowId>> inView =
        host::findFirstInView(store(), schema_, tested, field, text("K01"), FieldMatch::kEqual);
    EXPECT_EQ(inView.status().code(), host::kUnknownField);
    EXPECT_FALSE(inView.isOk());  // no record handed back
  }
}

INVOICEFORM_ON_EACH_STORE(FindFirstTest);

}  // namespace
