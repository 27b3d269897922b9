// Which text names a server and which a directory, and that messages never repeat a
// connection string.

#include <gtest/gtest.h>

#include <string>

#include "host/session.h"
#include "host/store_factory.h"
#include "tests/support/assert_ok.h"
#include "tests/support/temp_dir.h"

namespace {

using Kind = host::StoreLocation::Kind;

struct TextCase {
  const char* text;
  Kind kind;
};

TEST(StoreLocationTest, FromTextTellsServersFromDirectories) {
  const TextCase cases[] = {
      {"postgresql://clerk:secret@db1/invoices", Kind::kServer},
      {"postgres://db1", Kind::kServer},
      {"host=db1 dbname=invoices", Kind::kServer},
      {"  dbname = invoices", Kind::kServer},
      {"service=invoices", Kind::kServer},
      {"/srv/invoices/shared", Kind::kDirectory},
      {"shared", Kind::kDirectory},
      {"./a=b", Kind::kDirectory},
      {"=x", Kind::kDirectory},
      {"postgresql", Kind::kDirectory},
  };
  for (const TextCase& c : cases) {
    const host::StoreLocation at = host::StoreLocation::fromText(c.text);
    EXPECT_EQ(at.kind, c.kind) << c.text;
    EXPECT_EQ(at.text, c.text);
  }
}

// The schema keyword is the store's, not the client library's: it is taken out of the
// connection string, whose other parameters stay as given.
TEST(StoreLocationTest, TheSchemaIsTakenOutOfTheConnectionString) {
  struct Case {
    const char* text;
    const char* rest;
    const char* schema;
  };
  const Case cases[] = {
      {"host=db1 dbname=invoices", "host=db1 dbname=invoices", "public"},
      {"host=db1 schema=sales dbname=invoices", "host=db1 dbname=invoices", "sales"},
      {"host=db1 dbname=invoices schema = sales", "host=db1 dbname=invoices ", "sales"},
      {"schema='a b' dbname=x", "dbname=x", "a b"},
      {"dbname='schema=x' user=u", "dbname='schema=x' user=u", "public"},
      {"postgresql://db1/invoices", "postgresql://db1/invoices", "public"},
      {"postgresql://db1/invoices?schema=sales", "postgresql://db1/invoices", "sales"},
      {"postgres://db1/i?sslmode=require&schema=sales&user=u",
       "postgres://db1/i?sslmode=require&user=u", "sales"},
  };
  for (const Case& c : cases) {
    const host::StoreLocation at = host::StoreLocation::fromText(c.text);
    EXPECT_EQ(at.text, c.rest) << c.text;
    EXPECT_EQ(at.schema, c.schema) << c.text;
    EXPECT_EQ(at.asRole("alice").schema, c.schema) << c.text;
  }
}

TEST(StoreLocationTest, DescribeNeverShowsTheConnectionString) {
  const auto at = host::StoreLocation::fromText("postgresql://clerk:secret@db1/invoices");
  EXPECT_EQ(at.describe().find("secret"), std::string::npos) << at.describe();
  EXPECT_NE(at.asRole("bob").describe().find("bob"), std::string::npos);
  EXPECT_EQ(at.asRole("bob").text, at.text);
  const auto dir = host::StoreLocation::directory("/srv/shared");
  EXPECT_EQ(dir.asRole("bob").role, "");
  EXPECT_EQ(dir.describe(), "/srv/shared");
}

TEST(StoreLocationTest, OpeningADirectoryWithoutTablesFailsAndCreateMakesThem) {
  testsupport::TempDir dir;
  const auto at = host::StoreLocation::directory(dir.path());
  EXPECT_EQ(host::openStore(at, host::StoreOpen::kExisting).status().code(), host::kNoSuchTable);
  ASSERT_TRUE(host::openStore(at, host::StoreOpen::kCreate).isOk());
  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::TableStore> store,
                       host::openStore(at, host::StoreOpen::kExisting));
  // The embedded store takes the program's word for the user.
  EXPECT_FALSE(store->authenticatedUser());
  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> session,
                       host::Session::open(at, "", "alice"));
  EXPECT_EQ(session->userName(), "alice");
}

}  // namespace
