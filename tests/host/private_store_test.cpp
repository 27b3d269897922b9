// A private store (the copy tables of a clerk's private directory) keeps a table it drops and
// gives it back when a table of the same definition is made again, so that neither step
// changes the database's schema; to its users a dropped table is gone and a made one is new
// and empty all the same, as in the shared store, which drops tables for real.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/session.h"
#include "host/sqlite/sqlite_table_store.h"
#include "host/table.h"
#include "tests/support/assert_ok.h"
#include "tests/support/form_fixture.h"
#include "tests/support/shared_store.h"

namespace {

using host::RowId;
using host::Status;
using host::TableSchema;
using host::Value;
using host::sqlite::SqliteTableStore;

TableSchema copyTable() {
  TableSchema s;
  s.name = "DETAIL.DB";
  s.fields = {{"itemNumber", {host::FieldKind::kAlpha, 12}},
              {"Quantity", {host::FieldKind::kNumber}}};
  s.keyFields = 1;
  return s;
}

// How many times the database's schema has changed, read beside the store.
std::int64_t schemaVersion(const std::string& dir) {
  sqlite3* db = nullptr;
  const std::string path = dir + "/" + SqliteTableStore::kFileName;
  std::int64_t version = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      version = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return version;
}

struct StoreCase {
  const char* name;
  SqliteTableStore::OpenMode mode;
  bool schemaStays;  // whether a drop and a make again leave the schema as it was
  friend void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }
};

class PrivateStoreTest : public ::testing::TestWithParam<StoreCase> {
 protected:
  PrivateStoreTest() {
    const Status s = SqliteTableStore::open(dir_.path(), GetParam().mode, store_);
    if (!s) throw std::runtime_error(s.message());
  }

  bool exists(const std::string& name) {
    const host::StatusOr<std::optional<TableSchema>> found = store_->findTable(name);
    EXPECT_TRUE(found.isOk());
    const bool isFound = found && found->has_value();
    const host::StatusOr<std::vector<std::string>> names = store_->listTables();
    EXPECT_TRUE(names.isOk());
    const bool listed = names && std::find(names->begin(), names->end(), name) != names->end();
    EXPECT_EQ(listed, isFound) << "listTables and findTable disagree on " << name;
    return isFound;
  }
  std::int64_t count(const TableSchema& schema) {
    const host::StatusOr<std::int64_t> n = store_->count(schema, {});
    EXPECT_TRUE(n.isOk());
    return n ? *n : -1;
  }
  RowId insert(const TableSchema& schema, std::vector<Value> values) {
    const host::StatusOr<RowId> id = store_->insert(schema, values, nullptr);
    EXPECT_TRUE(id) << id.status().message();
    return id ? *id : 0;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<SqliteTableStore> store_;
};

TEST_P(PrivateStoreTest, ADroppedTableIsGoneAndOneMadeAgainIsNewAndEmpty) {
  const TableSchema table = copyTable();
  ASSERT_TRUE(store_->createTable(table));
  const RowId first = insert(table, {Value::text("000000000001"), Value::number(2)});
  const std::int64_t version = schemaVersion(dir_.path());
  ASSERT_TRUE(store_->dropTable(table));
  EXPECT_FALSE(exists(table.name));
  // A write through the definition held before the drop reaches no table made later.
  (void)store_->insert(table, {Value::text("000000000009"), Value::number(9)}, nullptr);

  ASSERT_TRUE(store_->createTable(table));
  EXPECT_TRUE(exists(table.name));
  EXPECT_EQ(count(table), 0);
  EXPECT_GT(insert(table, {Value::text("000000000001"), Value::number(3)}), first)
      << "a record id given before is given again";
  EXPECT_EQ(count(table), 1);
  EXPECT_EQ(schemaVersion(dir_.path()) == version, GetParam().schemaStays);
  const Status again = store_->createTable(table);
  EXPECT_EQ(again.code(), host::kTableExists) << again.message();

  // Another definition under the name is a table of its own.
  ASSERT_TRUE(store_->dropTable(table));
  TableSchema wider = table;
  wider.fields.push_back({"Description", {host::FieldKind::kAlpha, 40}});
  ASSERT_TRUE(store_->createTable(wider));
  ASSERT_OK_AND_ASSIGN(std::optional<TableSchema> found, store_->findTable(wider.name));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->serialize(), wider.serialize());
  EXPECT_EQ(count(wider), 0);
  insert(wider, {Value::text("000000000002"), Value::number(1), Value::text("Nails")});
  std::vector<host::StoredRow> rows;
  ASSERT_TRUE(store_->read(wider, {}, host::Seek::kFirst, nullptr, 10, rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().values[2], Value::text("Nails"));
}

// A transaction undone undoes its drops and makes: the tables are as they were before it.
TEST_P(PrivateStoreTest, AnUndoneTransactionLeavesTheTablesAsBefore) {
  const TableSchema table = copyTable();
  ASSERT_TRUE(store_->createTable(table));
  insert(table, {Value::text("000000000001"), Value::number(2)});

  ASSERT_TRUE(store_->beginTransaction());
  ASSERT_TRUE(store_->dropTable(table));
  EXPECT_FALSE(exists(table.name));
  store_->rollbackTransaction();
  EXPECT_TRUE(exists(table.name));
  EXPECT_EQ(count(table), 1);

  ASSERT_TRUE(store_->dropTable(table));
  ASSERT_TRUE(store_->beginTransaction());
  ASSERT_TRUE(store_->createTable(table));
  EXPECT_TRUE(exists(table.name));
  store_->rollbackTransaction();
  EXPECT_FALSE(exists(table.name));
  ASSERT_TRUE(store_->createTable(table));
  EXPECT_EQ(count(table), 0);
}

// The session's private directory is such a store: the copies a touch makes after a commit
// dropped them change no schema.
TEST(SessionPrivateStoreTest, CopiesMadeAgainChangeNoSchema) {
  testsupport::TempDir dir;
  testsupport::makeEmptyStore(dir.path());
  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> session,
                       host::Session::openEmbedded(dir.path(), dir.sub("private"), "alice"));
  const std::string copy = std::string(host::kPrivateAlias) + "DETAIL.DB";
  ASSERT_TRUE(host::createTable(*session, copy, copyTable()));
  host::Table table(*session);
  ASSERT_TRUE(table.attach(copy) && table.deleteTable());
  const std::int64_t version = schemaVersion(session->privatePath());
  ASSERT_TRUE(host::createTable(*session, copy, copyTable()));
  EXPECT_EQ(schemaVersion(session->privatePath()), version);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, PrivateStoreTest,
    ::testing::Values(StoreCase{"Private", SqliteTableStore::OpenMode::kPrivate, true},
                      StoreCase{"Shared", SqliteTableStore::OpenMode::kCreate, false}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

}  // namespace
