// Field values through the real store: blank stays distinct from zero and from the empty text,
// and a value that does not fit its field is refused whole, never cut or wrapped.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "data/invoice_tables.h"
#include "host/tcursor.h"
#include "tests/support/shared_store.h"
#include "tests/support/value_printer.h"

namespace {

using host::TCursor;
using host::Value;

class FieldValueTest : public ::testing::Test {
 protected:
  // The default argument serves the plain TEST_F tests, which gtest builds without arguments; the
  // parameterised class passes its own store kind.
  explicit FieldValueTest(testsupport::StoreKind kind = testsupport::StoreKind::kEmbedded)
      : store_(kind), session_(store_.openSession()) {
    testsupport::createTables(*session_, {data::detailSchema()});
  }

  // The stored line, read back through a fresh cursor.
  std::vector<Value> storedLine() {
    // The checks are EXPECT because a function that returns a value cannot use gtest's fatal ones.
    // A fresh cursor is used so that the values come from the store and not from the buffer of the
    // cursor that wrote them.
    TCursor c(*session_);
    EXPECT_TRUE(c.open("DETAIL.DB"));
    EXPECT_EQ(c.nRecords(), 1);
    return c.values();
  }

  testsupport::SharedStore store_;
  std::unique_ptr<host::Session> session_;
};

// Values that must come back from each store exactly as they went in.
class StoredValueTest : public FieldValueTest,
                        public ::testing::WithParamInterface<testsupport::StoreKind> {
 protected:
  // GetParam() can be called here although the base class is not yet built, since gtest sets the
  // parameter before it constructs the fixture.
  StoredValueTest() : FieldValueTest(GetParam()) {}
};

TEST_P(StoredValueTest, BlankZeroAndEmptyTextSurviveTheStoreAsThemselves) {
  TCursor c(*session_);
  ASSERT_TRUE(c.open("DETAIL.DB") && c.edit());
  // Values are given by name, but storedLine() returns them in the order of the schema: 0
  // itemNumber, 1 SequenceNumber, 2 InvoiceNumber, 3 Quantity, 4 Description, 5 Amount.
  ASSERT_TRUE(testsupport::postNew(c, {{"itemNumber", Value::text("000000000001")},
                                       {"SequenceNumber", Value::integer(0)},
                                       {"InvoiceNumber", Value::text("")},
                                       {"Quantity", Value::blank()},
                                       {"Description", Value::blank()},
                                       {"Amount", Value::number(0)}}));
  const std::vector<Value> line = storedLine();
  // Fatal, because the indexes below would run past the end of a shorter line.
  ASSERT_EQ(line.size(), 6u);
  EXPECT_EQ(line[1], Value::integer(0));
  // This compares with the empty text and not with blank: a store that turns "" into its null
  // would fail here, while the two fields after it must come back blank.
  EXPECT_EQ(line[2], Value::text(""));
  EXPECT_TRUE(line[3].isBlank());
  EXPECT_TRUE(line[4].isBlank());
  EXPECT_EQ(line[5], Value::number(0));
}

TEST_P(StoredValueTest, ValuesAtTheLimitsSurviveTheStoreUnchanged) {
  // Forty characters take 80 bytes here, so the test passes only if the field width of 40 is
  // counted in characters.
  const std::string fortyAccented = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\xC3\xA9";  // 'é', two bytes, one character
    return s;
  }();
  TCursor c(*session_);
  ASSERT_TRUE(c.open("DETAIL.DB") && c.edit());
  // Description is named before Quantity here, yet they come back at 4 and 3: the position in this
  // list has no effect on the stored order.
  ASSERT_TRUE(testsupport::postNew(c, {{"itemNumber", Value::text("999999999999")},
                                       {"SequenceNumber", Value::integer(-32768)},
                                       {"Description", Value::text(fortyAccented)},
                                       {"Quantity", Value::number(0.1)},
                                       {"Amount", Value::number(-1234567.89)}}));
  const std::vector<Value> line = storedLine();
  EXPECT_EQ(line[0], Value::text("999999999999"));
  // The value -32768 is the lowest a 16-bit integer can hold; 32767, the highest, follows below.
  EXPECT_EQ(line[1], Value::integer(-32768));
  EXPECT_EQ(line[3], Value::number(0.1));
  EXPECT_EQ(line[4], Value::text(fortyAccented));
  EXPECT_EQ(line[5], Value::number(-1234567.89));

  // A whole number given as a number is stored as the short integer it is.
  ASSERT_TRUE(c.setFieldValue("SequenceNumber", Value::number(32767)));
  // Ending the edit posts the change, which must happen before another cursor can read it back.
  ASSERT_TRUE(c.endEdit());
  EXPECT_EQ(storedLine()[1], Value::integer(32767));
}

using DateFieldTest = testsupport::OnEachStore;

TEST_P(DateFieldTest, DatesToTheEndsOfTheCalendarSurviveTheStore) {
  testsupport::SharedStore store(GetParam());
  auto session = store.openSession();
  testsupport::createTables(*session, {data::masterSchema()});
  // The leap day, the first and the last date, and a year of three digits, which would go wrong in
  // a store that keeps dates as text without padding the year.
  const host::Date dates[] = {*host::Date::fromYmd(2024, 2, 29), *host::Date::fromYmd(1, 1, 1),
                              *host::Date::fromYmd(9999, 12, 31), *host::Date::fromYmd(999, 3, 4)};
  TCursor c(*session);
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
  int n = 0;
  for (const host::Date& date : dates) {
    // The keys rise from 1 to 4 in the order of the array, so reading in key order below meets the
    // dates in that same order.
    ASSERT_TRUE(testsupport::postNew(
        c, {{"InvoiceNumber", Value::text(data::formatKey(++n))}, {"Date", Value::date(date)}}));
  }
  TCursor reread(*session);
  ASSERT_TRUE(reread.open("MASTER.DB"));
  for (const host::Date& date : dates) {
    EXPECT_EQ(reread.fieldValue("Date"), Value::date(date)) << date.toIso();
    // Amount was not set when the record was posted and must read as blank, not as 0.
    EXPECT_TRUE(reread.fieldValue("Amount").isBlank());
    // After the fourth date there is no further record, so this call fails by design and ends the
    // loop.
    if (!reread.nextRecord()) break;
  }
}

// A field, a value it must refuse and the code expected for the refusal.
struct MisfitCase {
  const char* field;
  Value value;
  int code;
  friend void PrintTo(const MisfitCase& c, std::ostream* os) {
    *os << c.field << " = ";
    host::PrintTo(c.value, os);
  }
};

class MisfitTest : public FieldValueTest, public ::testing::WithParamInterface<MisfitCase> {};

TEST_P(MisfitTest, IsRefusedWithAnEntryAndTheRecordStaysAsItWas) {
  TCursor c(*session_);
  ASSERT_TRUE(c.open("DETAIL.DB") && c.edit());
  ASSERT_TRUE(testsupport::postNew(c, {{"itemNumber", Value::text("000000000001")},
                                       {"SequenceNumber", Value::integer(1)},
                                       {"Description", Value::text("Before")},
                                       {"Amount", Value::number(5)}}));
  // Read from the store before the refused change; it serves twice below, for the cursor's own
  // buffer and for the stored record.
  const std::vector<Value> before = storedLine();
  session_->errors().clear();

  EXPECT_FALSE(c.setFieldValue(GetParam().field, GetParam().value));
  ASSERT_EQ(session_->errors().entries().size(), 1u);
  EXPECT_EQ(session_->errors().topCode(), GetParam().code);
  const std::string message = session_->errors().topMessage();
  EXPECT_NE(message.find("DETAIL.DB"), std::string::npos) << message;
  EXPECT_NE(message.find(GetParam().field), std::string::npos) << message;

  EXPECT_EQ(c.values(), before);
  // The refused value must not mark the record as changed either, or endEdit() would have
  // something to write.
  EXPECT_FALSE(c.recordStatus("Modified"));
  ASSERT_TRUE(c.endEdit());
  EXPECT_EQ(storedLine(), before);
}

// A 13-digit key, and 41 characters where 40 fit.
const std::string kThirteenDigits = "1000000000000";
// Parentheses are needed: with braces this would be a string of two characters, the one with code
// 41 and 'x'.
const std::string kFortyOne(41, 'x');

// kValueDoesNotFit is for a value of a usable kind that is too long or out of range: 40000 exceeds
// 32767, and -32769 is one below the lowest short integer. kBadValue is for one the field cannot
// take at all: 1.5 is no whole number, and text "7" is not converted for a numeric field.
INSTANTIATE_TEST_SUITE_P(
    Values, MisfitTest,
    ::testing::Values(MisfitCase{"Description", Value::text(kFortyOne), host::kValueDoesNotFit},
                      MisfitCase{"itemNumber", Value::text(kThirteenDigits),
                                 host::kValueDoesNotFit},
                      MisfitCase{"SequenceNumber", Value::integer(40000), host::kValueDoesNotFit},
                      MisfitCase{"SequenceNumber", Value::number(40000), host::kValueDoesNotFit},
                      MisfitCase{"SequenceNumber", Value::integer(-32769), host::kValueDoesNotFit},
                      MisfitCase{"SequenceNumber", Value::number(1.5), host::kBadValue},
                      MisfitCase{"SequenceNumber", Value::text("7"), host::kBadValue},
                      MisfitCase{"Amount", Value::text("5.00"), host::kBadValue},
                      MisfitCase{"Quantity", Value::number(std::numeric_limits<double>::infinity()),
                                 host::kValueDoesNotFit},
                      MisfitCase{"Description", Value::integer(7), host::kBadValue}));

TEST_F(FieldValueTest, AKeyTooLongForItsFieldIsRefusedAsASearchKey) {
  TCursor c(*session_);
  ASSERT_TRUE(c.open("DETAIL.DB"));
  // The table is empty, so a plain search would fail as well; the code checked below tells a
  // refused key from one that was not found. Cutting the key to 12 digits would search for another
  // item.
  EXPECT_FALSE(c.qLocate(Value::text(kThirteenDigits)));
  EXPECT_EQ(session_->errors().topCode(), host::kValueDoesNotFit);
}

// A parameterised suite has to be instantiated to run at all. MisfitTest has its own list above
// and stays on the default store kind.
INVOICEFORM_ON_EACH_STORE(StoredValueTest);
INVOICEFORM_ON_EACH_STORE(DateFieldTest);

}  // namespace
