// Every failing operation of the table services pushes one entry: a host code (never one of the
// form's own codes 1 and 101 to 104) and a message that names the table.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>

#include "data/invoice_tables.h"
#include "host/table.h"
#include "host/tcursor.h"
#include "tests/support/shared_store.h"

namespace {

using host::TCursor;
using host::Value;

// Both the set-up and the duplicate case go through formatKey, so key(1) is the very value stored
// for invoice 1 and a second post of it collides.
Value key(int i) { return Value::text(data::formatKey(i)); }

// Two users on MASTER.DB and DETAIL.DB; bob holds a lock on invoice 1.
struct Users {
  // The steps build on one another: alice creates the tables, posts invoice 1, and only then can
  // bob's cursor open MASTER.DB and find a record to lock. The initialiser for bobs dereferences
  // bob, so bob must already hold its session, which the member order below provides. A step that
  // fails throws, because gtest's fatal assertions cannot be used in a constructor; the message is
  // taken from the session whose cursor failed.
  explicit Users(testsupport::StoreKind kind)
      : store(kind), alice(store.openSession("alice")), bob(store.openSession("bob")), bobs(*bob) {
    testsupport::createTables(*alice, {data::masterSchema(), data::detailSchema()});
    TCursor c(*alice);
    // The cursor c is still open while bob takes his lock below, so the set-up also relies on a
    // finished post leaving the new record free for another user.
    if (!c.open("MASTER.DB") || !c.edit() ||
        !testsupport::postNew(c, {{"InvoiceNumber", key(1)}})) {
      throw std::runtime_error(alice->errors().topMessage());
    }
    // The lock belongs to the member cursor rather than to a local one, so that cursor stays open,
    // with MASTER.DB in use, for as long as the Users object lives. The lock cases and both
    // table-in-use cases depend on this.
    if (!bobs.open("MASTER.DB") || !bobs.edit() || !bobs.lockRecord()) {
      throw std::runtime_error(bob->errors().topMessage());
    }
  }
  // A cursor of alice's on invoice 1, in edit mode when asked.
  std::unique_ptr<TCursor> onInvoice(bool editing) {
    // No search is made: MASTER.DB holds one record, so the cursor stands on invoice 1 as soon as
    // the table is open. A second record in the set-up would make this depend on the key order.
    auto c = std::make_unique<TCursor>(*alice);
    // With editing false the right-hand side stops at its first operand and edit() is not called,
    // which leaves the cursor read-only for the cases that need it so.
    if (!c->open("MASTER.DB") || (editing && !c->edit()))
      throw std::runtime_error("open MASTER.DB");
    return c;
  }

  // Members are destroyed in reverse order: bob's cursor goes first, then the sessions, then the
  // store they were opened from. Moving bobs above bob would also make the constructor dereference
  // a pointer that is not yet set.
  testsupport::SharedStore store;
  std::unique_ptr<host::Session> alice, bob;
  TCursor bobs;
};

// One operation that must fail. The function returns the outcome of its last step; the steps
// before it are joined with && and have to succeed without pushing an entry, since the test
// accepts exactly one.
struct FailureCase {
  const char* name;
  const char* table;  // the table the message must name
  std::function<bool(Users&)> run;
  // gtest finds this by argument-dependent lookup and shows the case name in its output; without
  // it the struct, which holds a std::function, would be printed as raw bytes.
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

// The parameter pairs a store kind with a failure, so the 13 cases below run once for each kind
// that storeKinds() returns.
class ErrorEntryTest
    : public ::testing::TestWithParam<std::tuple<testsupport::StoreKind, FailureCase>> {};

TEST_P(ErrorEntryTest, PushesOneEntryWithAHostCodeNamingTheTable) {
  const FailureCase& failure = std::get<1>(GetParam());
  // Users is built anew for each case, so a case that changes data or leaves a record half
  // inserted cannot affect the next one.
  Users users(std::get<0>(GetParam()));
  host::ErrorStack& errors = users.alice->errors();
  // Entries left by the set-up would be counted with the failure's own, so the stack is emptied
  // just before the operation.
  errors.clear();
  EXPECT_FALSE(failure.run(users));
  // This is fatal because the checks below read the top entry; with none pushed they would only
  // add misleading failures.
  ASSERT_EQ(errors.entries().size(), 1u);
  const int code = errors.topCode();
  EXPECT_NE(code, host::kOk);
  EXPECT_NE(code, 1);
  EXPECT_FALSE(code >= 101 && code <= 104) << code;
  EXPECT_NE(errors.topMessage().find(failure.table), std::string::npos) << errors.topMessage();
}

INSTANTIATE_TEST_SUITE_P(Operations, ErrorEntryTest,
                         ::testing::Combine(
                             ::testing::ValuesIn(testsupport::storeKinds()),
                             ::
                                 testing::Values(FailureCase{"OpenMissing", "NOSUCH.DB",
                                                             [](Users& u) {
                                                               // The set-up creates only MASTER.DB and DETAIL.DB,
                                                               // so this name has no table behind it.
                                                               return TCursor(*u.alice).open(
                                                                   "NOSUCH.DB");
                                                             }},
                                                 FailureCase{
                                                     "WriteOutsideEditMode", "MASTER.DB",
                                                     [](Users& u) {
                                                       // The field exists and the value is a short text, so
                                                       // what differs from a permitted write is the missing
                                                       // edit mode. The temporary cursor lives until the
                                                       // end of the full expression, thus through the call.
                                                       return u.onInvoice(false)->setFieldValue(
                                                           "Name", Value::text("x"));
                                                     }},
                                                 FailureCase{
                                                     "UnknownField", "MASTER.DB",
                                                     [](Users& u) {
                                                       // Edit mode is on, so the refusal cannot be put down
                                                       // to the mode, as it is in the case above.
                                                       return u.onInvoice(true)->setFieldValue(
                                                           "Nope", Value::text("x"));
                                                     }},
                                                 FailureCase{
                                                     "ValueDoesNotFit", "MASTER.DB",
                                                     [](Users& u) {
                                                       // The parentheses build 41 characters 'x'. The field
                                                       // exists and edit mode is on, so neither the name
                                                       // nor the mode is what gets refused.
                                                       return u.onInvoice(true)->setFieldValue(
                                                           "Name",
                                                           Value::text(std::string(41, 'x')));
                                                     }},
                                                 FailureCase{"LockHeldByAnother", "MASTER.DB",
                                                             [](Users& u) {
                                                               // The record is the one that bobs has locked since
                                                               // the set-up, and the request comes from another
                                                               // session.
                                                               return u.onInvoice(true)
                                                                   ->lockRecord();
                                                             }},
                                                 FailureCase{"ChangeOfAHeldRecord", "MASTER.DB",
                                                             [](Users& u) {
                                                               // No lockRecord is called first: a change has to be
                                                               // refused on a record that another user holds even
                                                               // when the caller did not ask for the lock.
                                                               return u.onInvoice(true)
                                                                   ->setFieldValue(
                                                                       "Name", Value::text("x"));
                                                             }},
                                                 FailureCase{"LocateMissingKey", "MASTER.DB",
                                                             [](Users& u) {
                                                               // Only invoice 1 is stored, so key 7 is well formed
                                                               // but absent. Edit mode is not needed for a search.
                                                               return u.onInvoice(false)->qLocate(
                                                                   key(7));
                                                             }},
                                                 FailureCase{"NextAtTheEnd", "MASTER.DB",
                                                             [](Users& u) {
                                                               // With a single record the first is also the last,
                                                               // so the very first step forward runs off the end.
                                                               return u.onInvoice(false)
                                                                   ->nextRecord();
                                                             }},
                                                 FailureCase{"DuplicateKey", "MASTER.DB",
                                                             [](Users& u) {
                                                               // The cursor is kept in a variable because several
                                                               // calls share it; a temporary would be gone after
                                                               // the first statement.
                                                               auto c = u.onInvoice(true);
                                                               // Inserting and setting the key are expected to
                                                               // succeed, and the refusal comes at the post, where
                                                               // key 1 meets the stored invoice 1.
                                                               return c->insertRecord() &&
                                                                      c->setFieldValue(
                                                                          "InvoiceNumber",
                                                                          key(1)) &&
                                                                      c->postRecord();
                                                             }},
                                                 FailureCase{"DeleteOnAnEmptyTable", "DETAIL.DB",
                                                             [](Users& u) {
                                                               // DETAIL.DB is created by the set-up but gets no
                                                               // record, so opening it and entering edit mode work
                                                               // while there is nothing to delete.
                                                               TCursor c(*u.alice);
                                                               return c.open("DETAIL.DB") &&
                                                                      c.edit() && c.deleteRecord();
                                                             }},
                                                 FailureCase{"CopyBetweenStructures", "DETAIL.DB",
                                                             [](Users& u) {
                                                               // The detail cursor is put in edit mode with a new
                                                               // record, so that the differing structures are left
                                                               // as the reason for the refusal. The message must
                                                               // name DETAIL.DB, the table of the argument, and not
                                                               // that of the cursor the call is made on.
                                                               TCursor detail(*u.alice);
                                                               auto master = u.onInvoice(true);
                                                               return detail.open("DETAIL.DB") &&
                                                                      detail.edit() &&
                                                                      detail.insertRecord() &&
                                                                      master->copyRecord(detail);
                                                             }},
                                                 FailureCase{"DeleteTableInUse", "MASTER.DB",
                                                             [](Users& u) {
                                                               // Attaching is expected to work although the table
                                                               // is in use; the deletion must then fail because
                                                               // bob's cursor has MASTER.DB open.
                                                               host::Table t(*u.alice);
                                                               return t.attach("MASTER.DB") &&
                                                                      t.deleteTable();
                                                             }},
                                                 FailureCase{
                                                     "CreateLikeOverATableInUse", "MASTER.DB",
                                                     [](Users& u) {
                                                       // The cursor that supplies the structure is itself
                                                       // open on the table to be replaced, and so is bob's.
                                                       // The last argument is null, as no Table is wanted
                                                       // for the result.
                                                       auto like = u.onInvoice(false);
                                                       return host::createTableLike(
                                                           *u.alice, "MASTER.DB", *like, 1,
                                                           nullptr);
                                                     }})),
                         [](const auto& info) {
                           // Test names must be unique within a suite, so the store kind is
                           // appended to the case name. StoreKindName expects gtest's parameter
                           // info, a value and an index, hence the braces with a plain 0 for the
                           // index.
                           return std::string(std::get<1>(info.param).name) +
                                  testsupport::StoreKindName{}({std::get<0>(info.param), 0});
                         });

}  // namespace

namespace {

// What the logic reads right after an operation is that operation's outcome: an older entry
// (a refused post handled earlier in the same chain) never shows through a success, yet stays
// for the error display; a lock retried while another user holds the record stands once.
TEST(ErrorStackReadingTest, ASuccessReadsOkUntilTheNextPushAndRefusalsRetriedStandOnce) {
  // The reading rules belong to the error stack, so one store kind is enough and the test takes no
  // parameter.
  Users users(testsupport::StoreKind::kEmbedded);
  host::ErrorStack& errors = users.alice->errors();
  std::unique_ptr<TCursor> c = users.onInvoice(true);
  EXPECT_FALSE(c->lockRecord());
  EXPECT_EQ(errors.topCode(), host::kRecordLocked);
  // With the call above this makes 50 refusals of the same lock, and the stack must still hold a
  // single entry.
  for (int attempt = 0; attempt < 49; ++attempt) EXPECT_FALSE(c->lockRecord());
  EXPECT_EQ(errors.entries().size(), 1u);

  host::Table copy(*users.alice);
  // The new table has the same name but sits under :priv:, so bob's use of MASTER.DB does not
  // stand in the way and the call can succeed right after the refusals.
  ASSERT_TRUE(host::createTableLike(*users.alice, ":priv:MASTER.DB", *c, 1, &copy));
  // The success changes what is read at the top, a code of kOk with an empty message, while the
  // count below shows that the refusal is still stored.
  EXPECT_EQ(errors.topCode(), host::kOk);
  EXPECT_EQ(errors.topMessage(), "");
  EXPECT_EQ(errors.entries().size(), 1u);

  // reveal() makes the stored refusal readable again; the next successful operation hides it once
  // more, as the isEmpty call shows.
  errors.reveal();
  EXPECT_EQ(errors.topCode(), host::kRecordLocked);
  EXPECT_TRUE(c->isEmpty() == false);
  EXPECT_EQ(errors.topCode(), host::kOk);
  // A push after a success is visible at once, without reveal(), and the stack takes the form's
  // own code 1 just as it takes host codes.
  errors.push(1, "the form's own");
  EXPECT_EQ(errors.topCode(), 1);
}

// A question the store cannot answer steers a delete loop to its failure, never to "done".
TEST(ErrorStackReadingTest, UnanswerableQuestionsNeverSayNothingIsLeft) {
  Users users(testsupport::StoreKind::kEmbedded);
  // The cursor is never opened, so it has no table to ask.
  TCursor closed(*users.alice);
  // A loop that deletes until isEmpty() is true would stop here and report success if the answer
  // were true; false sends it on to a delete that fails.
  EXPECT_FALSE(closed.isEmpty());
  // A count of 0 would read as an empty table, so the failure has its own value, -1.
  EXPECT_EQ(closed.nRecords(), -1);
  // One entry for each of the two questions: they are not merged as the repeated lock refusals
  // are.
  EXPECT_EQ(users.alice->errors().entries().size(), 2u);
}

}  // namespace
