// The invoice tables' rules on keys, stated in the tables themselves on either kind of store:
// any writer, plain SQL included, is refused a key of another shape or a blank where the form
// never leaves one; tables made before the rules hold what other clients wrote, and the check
// names it; the schema upgrade names what breaks the rules rather than dropping it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/admin.h"
#include "data/invoice_tables.h"
#include "host/store_factory.h"
#include "host/tcursor.h"
#include "tests/support/assert_ok.h"
#include "tests/support/shared_store.h"
#include "tests/support/store_kinds.h"

namespace {

using host::Value;

Value text(const char* s) { return Value::text(s); }

class TableRulesTest : public testsupport::OnEachStore {
 protected:
  testsupport::SharedStore store_{GetParam()};

  std::unique_ptr<host::TableStore> openStore() {
    return testsupport::check(host::openStore(store_.location(), host::StoreOpen::kExisting),
                              "open the store");
  }
};

TEST_P(TableRulesTest, AnyWriterIsRefusedAKeyOfAnotherShapeOrAMissingOne) {
  ASSERT_TRUE(app::installTables(store_.location(), 100));
  auto store = openStore();
  struct Case {
    const char* what;
    host::TableSchema table;
    std::vector<Value> values;
    bool allowed;
  };
  const Value blank = Value::blank();
  const std::vector<Case> cases = {
      {"an invoice number", data::masterSchema(), {text("000000000007")}, true},
      // A new invoice is posted before its number is filled in.
      {"a blank invoice number", data::masterSchema(), {blank}, true},
      {"a short invoice number", data::masterSchema(), {text("12")}, false},
      {"a letter in an invoice number", data::masterSchema(), {text("00000000001x")}, false},
      {"a long invoice number", data::masterSchema(), {text("0000000000012")}, false},
      {"a blank line item", data::detailSchema(), {blank, blank, blank}, true},
      {"an item number of letters", data::detailSchema(), {text("abcdefghijkl")}, false},
      {"a line of invoice 7",
       data::detailSchema(),
       {text("000000000008"), blank, text("7")},
       false},
      {"a lock record", data::entityLockSchema(), {text("000000000007"), text("alice")}, true},
      {"a lock record of no invoice", data::entityLockSchema(), {blank, text("alice")}, false},
      {"a lock record of invoice 7", data::entityLockSchema(), {text("7"), text("alice")}, false},
      {"a history row of no invoice", data::historySchema(), {blank, Value::number(1)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Value> values = c.values;
    values.resize(c.table.fields.size());
    const host::StatusOr<host::RowId> id = store->insert(c.table, values, nullptr);
    EXPECT_EQ(id.isOk(), c.allowed) << id.status().message();
    if (id) {
      EXPECT_TRUE(store->remove(c.table, *id));
    }
  }
}

// A store installed before the tables stated their rules keeps working, and the check names
// what other clients wrote there that the rules would refuse.
TEST_P(TableRulesTest, TablesMadeWithoutTheRulesHaveWhatBreaksThemReported) {
  auto session = store_.openSession();
  std::vector<host::TableSchema> earlier = data::installedSchemas();
  for (host::TableSchema& schema : earlier) schema.rules.clear();
  testsupport::createTables(*session, earlier);
  host::TCursor c(*session);
  ASSERT_TRUE(c.open("Sequence") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"SequenceNumber", Value::number(100)}}));
  ASSERT_TRUE(c.close() && c.open("MASTER.DB") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", text("12")}}));
  ASSERT_TRUE(c.close() && c.open("Entitylk") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"EntityID", text("13")}, {"UserID", text("bob")}}));
  ASSERT_TRUE(c.close() && c.open("History") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", text("14")},
                                       {"Entry", Value::number(1)},
                                       {"Position", Value::number(0)}}));
  ASSERT_TRUE(c.close());

  ASSERT_OK_AND_ASSIGN(const app::CheckReport report, app::checkTables(*session, nullptr));
  EXPECT_EQ(report.problems,
            (std::vector<std::string>{
                "Invoice number is not a key of 12 digits: \"12\"",
                "A lock record names invoice \"13\", which is not a key of 12 digits",
                "A history entry names invoice \"14\", which is not a key of 12 digits"}));
}

// The schema upgrade makes the lock table again, with its rules: a lock record that breaks
// them is named and the store left at the earlier version, nothing dropped.
TEST_P(TableRulesTest, TheUpgradeNamesLockRecordsThatBreakTheRulesAndChangesNothing) {
  ASSERT_TRUE(app::installTables(store_.location(), 100));
  const host::TableSchema v1 = data::entityLockSchemaV1();
  {
    auto store = openStore();
    ASSERT_TRUE(store->dropTable(data::entityLockSchema()));
    ASSERT_TRUE(store->createTable(v1));
    ASSERT_TRUE(store->guardLockRecords(v1, "UserID"));
    ASSERT_TRUE(store->insert(v1, {text("000000000001"), text("alice")}, nullptr));
    ASSERT_TRUE(store->insert(v1, {text("x1"), text("bob")}, nullptr));
  }
  int from = 0;
  app::MissingFromSchema added;
  const host::Status refused = app::upgradeStore(store_.location(), from, added);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("(\"x1\")"), std::string::npos) << refused.message();
  auto store = openStore();
  ASSERT_OK_AND_ASSIGN(std::optional<host::TableSchema> locks,
                       store->findTable(data::kEntityLockTable));
  ASSERT_TRUE(locks.has_value());
  EXPECT_TRUE(locks->sameStructure(v1));
  ASSERT_OK_AND_ASSIGN(const std::int64_t records, store->count(v1, {}));
  EXPECT_EQ(records, 2);
}

INVOICEFORM_ON_EACH_STORE(TableRulesTest);

}  // namespace
