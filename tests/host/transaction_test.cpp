// A store transaction over many writes, on both stores: its writes are seen by nobody else
// until its commit and are undone whole by a rollback (or by leaving it uncommitted); inner
// pairs join the outermost; record locks are not part of it.

#include "host/transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/invoice_tables.h"
#include "host/table.h"
#include "host/tcursor.h"
#include "tests/support/shared_store.h"
#include "tests/support/value_printer.h"

namespace {

using host::TCursor;
using host::Transaction;
using host::Value;

Value key(int i) { return Value::text(data::formatKey(i)); }

class TransactionTest : public testsupport::OnEachStore {
 protected:
  TransactionTest()
      : store_(GetParam()), alice_(store_.openSession("alice")), bob_(store_.openSession("bob")) {
    testsupport::createTables(*alice_, {data::masterSchema()});
  }

  // Invoices 1..n posted through a cursor of alice's.
  bool post(int from, int to) {
    TCursor c(*alice_);
    if (!c.open("MASTER.DB") || !c.edit()) return false;
    for (int i = from; i <= to; ++i) {
      if (!testsupport::postNew(c, {{"InvoiceNumber", key(i)}, {"Name", Value::text("N")}}))
        return false;
    }
    return c.close();
  }

  // Every invoice deleted through a cursor of alice's, for the next case.
  void deleteEveryInvoice() {
    TCursor rest(*alice_);
    ASSERT_TRUE(rest.open("MASTER.DB") && rest.edit());
    while (!rest.isEmpty()) {
      ASSERT_TRUE(rest.deleteRecord()) << alice_->errors().topMessage();
    }
  }

  static std::int64_t count(host::Session& session) {
    TCursor c(session);
    if (!c.open("MASTER.DB")) throw std::runtime_error(session.errors().topMessage());
    return c.nRecords();
  }

  testsupport::SharedStore store_;
  std::unique_ptr<host::Session> alice_, bob_;
};

TEST_P(TransactionTest, ItsWritesAreSeenByOthersOnlyOnceCommitted) {
  Transaction txn(*alice_, Transaction::Tables::kShared);
  ASSERT_TRUE(txn.begin());
  ASSERT_TRUE(post(1, 3));
  EXPECT_EQ(count(*alice_), 3);
  EXPECT_EQ(count(*bob_), 0);
  ASSERT_TRUE(txn.commit());
  EXPECT_EQ(count(*bob_), 3);
  EXPECT_FALSE(txn.commit()) << "a transaction commits once";
}

TEST_P(TransactionTest, OneLeftUncommittedIsUndoneWhole) {
  ASSERT_TRUE(post(1, 1));
  {
    Transaction txn(*alice_, Transaction::Tables::kShared);
    ASSERT_TRUE(txn.begin());
    ASSERT_TRUE(post(2, 4));
    TCursor c(*alice_);
    ASSERT_TRUE(c.open("MASTER.DB") && c.qLocate(key(1)) && c.edit() && c.deleteRecord());
    ASSERT_TRUE(c.close());
  }
  EXPECT_EQ(count(*alice_), 1);
  EXPECT_EQ(count(*bob_), 1);
  TCursor c(*bob_);
  ASSERT_TRUE(c.open("MASTER.DB"));
  EXPECT_TRUE(c.qLocate(key(1)));
  // The store goes on as before: the next writes stand on their own.
  ASSERT_TRUE(post(5, 5));
  EXPECT_EQ(count(*bob_), 2);
}

TEST_P(TransactionTest, InnerPairsJoinTheOutermostAndAnInnerRollbackUndoesAll) {
  host::TableStore& store = alice_->sharedStore();
  ASSERT_TRUE(store.beginTransaction());
  ASSERT_TRUE(post(1, 1));
  ASSERT_TRUE(store.beginTransaction());
  ASSERT_TRUE(post(2, 2));
  ASSERT_TRUE(store.commitTransaction());
  EXPECT_EQ(count(*bob_), 0) << "an inner commit writes nothing yet";
  ASSERT_TRUE(store.beginTransaction());
  ASSERT_TRUE(post(3, 3));
  store.rollbackTransaction();
  // Undone: the outer pair's further writes and its commit fail, and nothing was written.
  EXPECT_FALSE(post(4, 4));
  EXPECT_FALSE(store.commitTransaction());
  EXPECT_EQ(count(*bob_), 0);
  // Once the outermost has ended, writes stand on their own again.
  ASSERT_TRUE(post(4, 4)) << alice_->errors().topMessage();
  EXPECT_EQ(count(*bob_), 1);
}

TEST_P(TransactionTest, RecordLocksAreNotPartOfIt) {
  ASSERT_TRUE(post(1, 1));
  TCursor mine(*alice_);
  ASSERT_TRUE(mine.open("MASTER.DB") && mine.qLocate(key(1)) && mine.edit());
  {
    Transaction txn(*alice_, Transaction::Tables::kShared);
    ASSERT_TRUE(txn.begin());
    ASSERT_TRUE(mine.lockRecord());
  }
  TCursor theirs(*bob_);
  ASSERT_TRUE(theirs.open("MASTER.DB") && theirs.qLocate(key(1)) && theirs.edit());
  EXPECT_FALSE(theirs.lockRecord()) << "the lock outlives the undone transaction";
}

TEST_P(TransactionTest, PrivateTablesTakeOneOfTheirOwnThatUndoesTheirCreation) {
  {
    Transaction txn(*alice_, Transaction::Tables::kPrivate);
    ASSERT_TRUE(txn.begin());
    TCursor shared(*alice_);
    ASSERT_TRUE(shared.open("MASTER.DB"));
    ASSERT_TRUE(host::createTableLike(*alice_, ":priv:COPY.DB", shared, 1, nullptr));
    ASSERT_TRUE(shared.close());
    // The shared tables are no part of it: a write there stands at once.
    ASSERT_TRUE(post(1, 1));
    EXPECT_EQ(count(*bob_), 1);
  }
  host::Table copy(*alice_);
  ASSERT_TRUE(copy.attach(":priv:COPY.DB"));
  EXPECT_FALSE(copy.isTable());
  EXPECT_EQ(count(*bob_), 1);
}

// A loop deleting until the view is empty, inside a transaction and outside one: another
// cursor of the same session (inside) or another user (outside) deletes a record a little
// ahead of the loop and adds one beside it, part-way through. The loop meets exactly the
// records there are when it reaches them, however far the cursor read ahead.
TEST_P(TransactionTest, ADeleteLoopMeetsTheWritesMadeWhileItRuns) {
  auto postEven = [&] {
    for (int i = 2; i <= 80; i += 2)
      if (!post(i, i)) return false;
    return true;
  };
  for (const bool inTransaction : {true, false}) {
    SCOPED_TRACE(inTransaction ? "inside a transaction" : "outside one");
    ASSERT_TRUE(postEven());
    host::Session& other = inTransaction ? *alice_ : *bob_;
    Transaction txn(*alice_, Transaction::Tables::kShared);
    if (inTransaction) {
      ASSERT_TRUE(txn.begin());
    }
    TCursor loop(*alice_);
    ASSERT_TRUE(loop.open("MASTER.DB") && loop.edit());
    std::vector<std::string> met;
    while (!loop.isEmpty()) {
      met.push_back(loop.fieldValue("InvoiceNumber").toString());
      ASSERT_TRUE(loop.deleteRecord()) << alice_->errors().topMessage();
      if (met.size() == 5) {
        TCursor writer(other);
        ASSERT_TRUE(writer.open("MASTER.DB") && writer.edit());
        ASSERT_TRUE(writer.qLocate(key(16)) && writer.deleteRecord());
        ASSERT_TRUE(testsupport::postNew(writer, {{"InvoiceNumber", key(17)}}));
        ASSERT_TRUE(writer.close());
      }
      ASSERT_LE(met.size(), 50u) << "the loop does not end";
    }
    std::vector<std::string> expected;
    for (int i = 2; i <= 80; i += 2) {
      if (i != 16) expected.push_back(data::formatKey(i));
      if (i == 16) expected.push_back(data::formatKey(17));
    }
    EXPECT_EQ(met, expected);
    ASSERT_TRUE(loop.close());
    if (inTransaction) {
      ASSERT_TRUE(txn.commit());
    }
    EXPECT_EQ(count(*bob_), 0);
  }
}

// What a session knows of the tables follows every change to them: a table created in a
// transaction that was rolled back is gone, also once another user's change has moved the
// store's definitions on; one another user deleted and made again with other fields is seen
// with its new fields.
TEST_P(TransactionTest, TheTablesASessionSeesFollowRollbacksAndOtherUsersChanges) {
  auto exists = [](host::Session& session, const char* name) {
    host::Table t(session);
    return t.attach(name) && t.isTable();
  };
  {
    Transaction txn(*alice_, Transaction::Tables::kShared);
    ASSERT_TRUE(txn.begin());
    testsupport::createTables(*alice_, {data::detailSchema()});
    ASSERT_TRUE(exists(*alice_, "DETAIL.DB"));
  }
  // A table made the same way moves the definitions on by as many steps as the undone one.
  host::TableSchema other = data::detailSchema();
  other.name = "OTHER.DB";
  testsupport::createTables(*bob_, {other});
  EXPECT_FALSE(exists(*alice_, "DETAIL.DB"));
  EXPECT_TRUE(exists(*alice_, "OTHER.DB"));

  host::TableSchema replaced = data::masterSchema();
  replaced.fields.pop_back();
  {
    host::Table gone(*bob_);
    ASSERT_TRUE(gone.attach("MASTER.DB") && gone.deleteTable()) << bob_->errors().topMessage();
  }
  testsupport::createTables(*bob_, {replaced});
  TCursor c(*alice_);
  ASSERT_TRUE(c.open("MASTER.DB"));
  EXPECT_EQ(c.schema().fields.size(), replaced.fields.size());
}

// A delete loop inside a transaction that stops part-way, after more deletes than one
// statement of the store makes at once: whatever follows it meets every record it deleted,
// and the transaction's end decides for all of them.
TEST_P(TransactionTest, WhatFollowsADeleteLoopMeetsItsDeletes) {
  constexpr int kRecords = 250, kDeleted = 200;
  struct Case {
    const char* what;
    std::function<void(Transaction&)> then;
  };
  const std::vector<Case> cases = {
      {"counted in the transaction",
       [&](Transaction&) { EXPECT_EQ(count(*alice_), kRecords - kDeleted); }},
      {"read in the transaction",
       [&](Transaction&) {
         TCursor c(*alice_);
         ASSERT_TRUE(c.open("MASTER.DB"));
         EXPECT_EQ(c.fieldValue("InvoiceNumber"), key(kDeleted + 1));
       }},
      {"a deleted key posted again",
       [&](Transaction&) {
         TCursor c(*alice_);
         ASSERT_TRUE(c.open("MASTER.DB") && c.edit());
         EXPECT_TRUE(testsupport::postNew(c, {{"InvoiceNumber", key(kDeleted)}}))
             << alice_->errors().topMessage();
         ASSERT_TRUE(c.close());
         EXPECT_EQ(count(*alice_), kRecords - kDeleted + 1);
       }},
      {"rolled back",
       [&](Transaction& txn) {
         txn.rollback();
         EXPECT_EQ(count(*bob_), kRecords);
       }},
      {"committed",
       [&](Transaction& txn) {
         ASSERT_TRUE(txn.commit()) << alice_->errors().topMessage();
         EXPECT_EQ(count(*bob_), kRecords - kDeleted);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(post(1, kRecords));
    {
      Transaction txn(*alice_, Transaction::Tables::kShared);
      ASSERT_TRUE(txn.begin());
      TCursor loop(*alice_);
      ASSERT_TRUE(loop.open("MASTER.DB") && loop.edit());
      for (int i = 0; i < kDeleted; ++i) {
        ASSERT_TRUE(loop.deleteRecord()) << alice_->errors().topMessage();
      }
      ASSERT_TRUE(loop.close());
      c.then(txn);
    }
    ASSERT_NO_FATAL_FAILURE(deleteEveryInvoice());
  }
}

// A delete loop that emptied the view knows it empty only while nothing can have filled it:
// a post of the session's own, the transaction's end, another user's post after it.
TEST_P(TransactionTest, AViewADeleteLoopEmptiedIsSeenFilledAgain) {
  struct Case {
    const char* what;
    std::function<void(Transaction&)> fill;
    bool empty;
  };
  const std::vector<Case> cases = {
      {"nothing posted", [](Transaction&) {}, true},
      {"a post of the session in the transaction",
       [&](Transaction&) {
         ASSERT_TRUE(testsupport::postNewTo(*alice_, "MASTER.DB", {{"InvoiceNumber", key(99)}}));
       },
       false},
      {"rolled back", [](Transaction& txn) { txn.rollback(); }, false},
      {"committed, then another user's post",
       [&](Transaction& txn) {
         ASSERT_TRUE(txn.commit());
         ASSERT_TRUE(testsupport::postNewTo(*bob_, "MASTER.DB", {{"InvoiceNumber", key(99)}}));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(post(1, 5));
    {
      Transaction txn(*alice_, Transaction::Tables::kShared);
      ASSERT_TRUE(txn.begin());
      TCursor loop(*alice_);
      ASSERT_TRUE(loop.open("MASTER.DB") && loop.edit());
      while (!loop.isEmpty()) {
        ASSERT_TRUE(loop.deleteRecord()) << alice_->errors().topMessage();
      }
      c.fill(txn);
      EXPECT_EQ(loop.isEmpty(), c.empty);
      ASSERT_TRUE(loop.close());
    }
    ASSERT_NO_FATAL_FAILURE(deleteEveryInvoice());
  }
}

// Deleting to the view's end from a record that is not its first lands on the record before
// the first one deleted, whichever way the loop reached its start.
TEST_P(TransactionTest, DeletingToTheEndFromMidViewLandsOnTheRecordBefore) {
  struct Case {
    const char* what;
    std::function<bool(TCursor&)> start;
  };
  const std::vector<Case> cases = {
      {"located by key", [](TCursor& c) { return c.qLocate(key(3)); }},
      {"stepped to", [](TCursor& c) { return c.home() && c.nextRecord() && c.nextRecord(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(post(1, 5));
    {
      Transaction txn(*alice_, Transaction::Tables::kShared);
      ASSERT_TRUE(txn.begin());
      TCursor loop(*alice_);
      ASSERT_TRUE(loop.open("MASTER.DB") && loop.edit() && c.start(loop));
      for (int i = 3; i <= 5; ++i) {
        ASSERT_EQ(loop.fieldValue("InvoiceNumber"), key(i));
        ASSERT_TRUE(loop.deleteRecord()) << alice_->errors().topMessage();
      }
      EXPECT_EQ(loop.fieldValue("InvoiceNumber"), key(2));
      EXPECT_FALSE(loop.isEmpty());
      ASSERT_TRUE(txn.commit());
    }
    EXPECT_EQ(count(*bob_), 2);
    ASSERT_NO_FATAL_FAILURE(deleteEveryInvoice());
  }
}

// A delete loop in a transaction stops at the first record another user holds, however many
// records before it it deleted.
TEST_P(TransactionTest, ADeleteLoopStopsAtARecordAnotherUserHolds) {
  ASSERT_TRUE(post(1, 150));
  TCursor held(*bob_);
  ASSERT_TRUE(held.open("MASTER.DB") && held.qLocate(key(120)) && held.edit() && held.lockRecord());
  Transaction txn(*alice_, Transaction::Tables::kShared);
  ASSERT_TRUE(txn.begin());
  TCursor loop(*alice_);
  ASSERT_TRUE(loop.open("MASTER.DB") && loop.edit());
  int deleted = 0;
  while (!loop.isEmpty() && loop.deleteRecord()) ++deleted;
  EXPECT_EQ(deleted, 119);
  EXPECT_EQ(alice_->errors().topCode(), host::kRecordLocked) << alice_->errors().topMessage();
  EXPECT_EQ(loop.fieldValue("InvoiceNumber"), key(120));
  ASSERT_TRUE(txn.commit());
  EXPECT_EQ(count(*bob_), 31);
}

// The record a delete loop stopped on may be deleted by another user once the transaction
// has ended: the loop's cursor can still insert and post a new record.
TEST_P(TransactionTest, ACursorCanInsertAfterAnotherUserDeletedTheRecordItStoppedOn) {
  ASSERT_TRUE(post(1, 20));
  TCursor loop(*alice_);
  {
    Transaction txn(*alice_, Transaction::Tables::kShared);
    ASSERT_TRUE(txn.begin());
    ASSERT_TRUE(loop.open("MASTER.DB") && loop.edit());
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(loop.deleteRecord()) << alice_->errors().topMessage();
    }
    ASSERT_TRUE(txn.commit());
  }
  TCursor other(*bob_);
  ASSERT_TRUE(other.open("MASTER.DB") && other.qLocate(key(4)) && other.edit() &&
              other.deleteRecord());
  EXPECT_TRUE(loop.insertRecord() && loop.setFieldValue("InvoiceNumber", key(30)) &&
              loop.postRecord())
      << alice_->errors().topMessage();
  EXPECT_EQ(count(*bob_), 17);
}

// A write that fails inside a transaction (on the server it fails the transaction whole) must
// not keep the locks the routine lets go meanwhile: once the transaction ends, another user can
// take them.
TEST_P(TransactionTest, LocksLetGoAfterAFailedWriteAreFreeOnceItEnds) {
  ASSERT_TRUE(post(1, 3));
  {
    Transaction txn(*alice_, Transaction::Tables::kShared);
    ASSERT_TRUE(txn.begin());
    TCursor held(*alice_), writer(*alice_);
    ASSERT_TRUE(held.open("MASTER.DB") && held.qLocate(key(2)) && held.edit() && held.lockRecord());
    ASSERT_TRUE(writer.open("MASTER.DB") && writer.edit() && writer.insertRecord() &&
                writer.setFieldValue("InvoiceNumber", key(1)));
    EXPECT_FALSE(writer.postRecord());
    EXPECT_EQ(alice_->errors().topCode(), host::kDuplicateKey);
    ASSERT_TRUE(writer.cancelEdit());
    ASSERT_TRUE(held.unlockRecord());
    txn.rollback();
  }
  TCursor other(*bob_);
  ASSERT_TRUE(other.open("MASTER.DB") && other.qLocate(key(2)) && other.edit());
  EXPECT_TRUE(other.lockRecord()) << bob_->errors().topMessage();
}

// A lock let go inside a transaction ends with the transaction as a whole, never before its
// commit has ended (the server hands it over in the commit's own exchange): until then nobody
// else takes the record; then anybody may, and reads what was committed (or, after a rollback,
// the record as before).
TEST_P(TransactionTest, ALockLetGoInsideItEndsWithTheOutermostTransaction) {
  struct Case {
    const char* what;
    bool nested;  // let go inside an inner pair, committed before the outermost
    bool commit;  // the outermost commits; else it is rolled back
    const char* name;
  };
  const Case cases[] = {{"committed", false, true, "Written"},
                        {"let go in an inner pair", true, true, "Written"},
                        {"rolled back", false, false, "N"}};
  ASSERT_TRUE(post(1, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCursor mine(*alice_), theirs(*bob_);
    ASSERT_TRUE(mine.open("MASTER.DB") && mine.qLocate(key(1)) && mine.edit());
    ASSERT_TRUE(theirs.open("MASTER.DB") && theirs.qLocate(key(1)) && theirs.edit());
    {
      Transaction txn(*alice_, Transaction::Tables::kShared);
      ASSERT_TRUE(txn.begin());
      Transaction inner(*alice_, Transaction::Tables::kShared);
      if (c.nested) {
        ASSERT_TRUE(inner.begin());
      }
      ASSERT_TRUE(mine.lockRecord() && mine.setFieldValue("Name", Value::text("Written")) &&
                  mine.postRecord())
          << alice_->errors().topMessage();
      ASSERT_TRUE(mine.unlockRecord());
      if (c.nested) {
        ASSERT_TRUE(inner.commit());
      }
      EXPECT_FALSE(theirs.lockRecord()) << "free before the commit";
      if (c.commit) {
        ASSERT_TRUE(txn.commit()) << alice_->errors().topMessage();
      } else {
        txn.rollback();
      }
    }
    ASSERT_TRUE(theirs.lockRecord()) << bob_->errors().topMessage();
    EXPECT_EQ(theirs.fieldValue("Name"), Value::text(c.name));
    if (std::string(c.name) == "Written") {
      // Back as it was for the next case, the lock let go again.
      ASSERT_TRUE(theirs.setFieldValue("Name", Value::text("N")) && theirs.postRecord());
    }
    ASSERT_TRUE(theirs.unlockRecord());
    // The lock let go with the transaction is this connection's to take again.
    ASSERT_TRUE(mine.lockRecord() && mine.unlockRecord()) << alice_->errors().topMessage();
  }
}

// A locked record deleted inside a transaction is still there for everyone else until the
// commit: its lock must last as long, or another user finds it standing and unlocked (a lock
// record that reads as left by an ended program) and takes it.
TEST_P(TransactionTest, ALockedRecordDeletedInsideItStaysLockedUntilItEnds) {
  ASSERT_TRUE(post(1, 2));
  TCursor mine(*alice_), theirs(*bob_);
  ASSERT_TRUE(mine.open("MASTER.DB") && mine.qLocate(key(2)) && mine.edit() && mine.lockRecord());
  ASSERT_TRUE(theirs.open("MASTER.DB") && theirs.edit());
  {
    Transaction txn(*alice_, Transaction::Tables::kShared);
    ASSERT_TRUE(txn.begin());
    ASSERT_TRUE(mine.deleteRecord()) << alice_->errors().topMessage();
    ASSERT_TRUE(theirs.qLocate(key(2))) << "not deleted for others before the commit";
    EXPECT_FALSE(theirs.lockRecord()) << "the deleted record's lock ended before the commit";
    ASSERT_TRUE(txn.commit());
  }
  EXPECT_FALSE(theirs.qLocate(key(2)));
  // A record deleted in a transaction that is undone stands again, and is free.
  ASSERT_TRUE(mine.qLocate(key(1)) && mine.lockRecord());
  {
    Transaction txn(*alice_, Transaction::Tables::kShared);
    ASSERT_TRUE(txn.begin());
    ASSERT_TRUE(mine.deleteRecord());
    txn.rollback();
  }
  ASSERT_TRUE(theirs.qLocate(key(1)));
  EXPECT_TRUE(theirs.lockRecord()) << bob_->errors().topMessage();
}

// A store may put a transaction's inserts off and make them together later: whatever this
// session does next meets them as made, and their ids are new ones.
TEST_P(TransactionTest, WhatFollowsInsertsMeetsThem) {
  constexpr int kStored = 3, kPosted = 150;
  struct Case {
    const char* what;
    std::function<void(Transaction&)> then;
  };
  const std::vector<Case> cases = {
      {"counted in the transaction",
       [&](Transaction&) { EXPECT_EQ(count(*alice_), kStored + kPosted); }},
      {"read in the transaction",
       [&](Transaction&) {
         TCursor c(*alice_);
         ASSERT_TRUE(c.open("MASTER.DB") && c.end());
         EXPECT_EQ(c.fieldValue("InvoiceNumber"), key(kStored + kPosted));
         EXPECT_EQ(c.fieldValue("Name"), Value::text("N"));
       }},
      {"changed and deleted in the transaction",
       [&](Transaction&) {
         TCursor c(*alice_);
         ASSERT_TRUE(c.open("MASTER.DB") && c.edit() && c.end());
         ASSERT_TRUE(c.setFieldValue("Name", Value::text("M")) && c.postRecord())
             << alice_->errors().topMessage();
         ASSERT_TRUE(c.home() && c.deleteRecord()) << alice_->errors().topMessage();
         ASSERT_TRUE(c.close());
         EXPECT_EQ(count(*alice_), kStored + kPosted - 1);
       }},
      {"rolled back",
       [&](Transaction& txn) {
         txn.rollback();
         EXPECT_EQ(count(*alice_), kStored);
       }},
      {"committed",
       [&](Transaction& txn) {
         ASSERT_TRUE(txn.commit()) << alice_->errors().topMessage();
         EXPECT_EQ(count(*bob_), kStored + kPosted);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(post(1, kStored + 1));
    // The last record's id is taken: none posted after may have it again.
    std::optional<host::RowId> deletedId;
    {
      TCursor last(*alice_);
      ASSERT_TRUE(last.open("MASTER.DB") && last.edit() && last.end());
      deletedId = last.recordId();
      ASSERT_TRUE(last.deleteRecord() && last.close());
    }
    {
      Transaction txn(*alice_, Transaction::Tables::kShared);
      ASSERT_TRUE(txn.begin());
      std::vector<host::RowId> ids;
      TCursor poster(*alice_);
      ASSERT_TRUE(poster.open("MASTER.DB") && poster.edit());
      for (int i = kStored + 1; i <= kStored + kPosted; ++i) {
        ASSERT_TRUE(poster.insertRecord() && poster.setFieldValue("InvoiceNumber", key(i)) &&
                    poster.setFieldValue("Name", Value::text("N")) && poster.unlockRecord())
            << alice_->errors().topMessage();
        ASSERT_TRUE(poster.recordId());
        ids.push_back(*poster.recordId());
      }
      ASSERT_TRUE(poster.close());
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an id given twice";
      EXPECT_GT(ids.front(), *deletedId) << "a deleted record's id given again";
      c.then(txn);
    }
    ASSERT_NO_FATAL_FAILURE(deleteEveryInvoice());
  }
}

// A transaction's inserts take ids past every one given before it: by its own earlier
// transaction, and whatever was posted since (by another user, by itself outside a
// transaction, or in a transaction of its own that was rolled back).
TEST_P(TransactionTest, ItsInsertsTakeIdsPastThoseGivenSinceTheOneBefore) {
  int next = 1;  // the next invoice number
  auto postInTransaction = [&](int n, bool commit) {
    Transaction txn(*alice_, Transaction::Tables::kShared);
    ASSERT_TRUE(txn.begin());
    ASSERT_TRUE(post(next, next + n - 1)) << alice_->errors().topMessage();
    if (!commit) {
      txn.rollback();
      return;
    }
    next += n;
    ASSERT_TRUE(txn.commit()) << alice_->errors().topMessage();
  };
  struct Case {
    const char* what;
    std::function<void()> between;
  };
  const std::vector<Case> cases = {
      {"another user's post",
       [&] {
         TCursor c(*bob_);
         ASSERT_TRUE(c.open("MASTER.DB") && c.edit() &&
                     testsupport::postNew(c, {{"InvoiceNumber", key(next++)}}) && c.close())
             << bob_->errors().topMessage();
       }},
      {"its own post outside a transaction",
       [&] {
         ASSERT_TRUE(post(next, next));
         ++next;
       }},
      {"its own transaction rolled back", [&] { postInTransaction(2, false); }},
      {"nothing", [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(postInTransaction(3, true));
    ASSERT_NO_FATAL_FAILURE(c.between());
    ASSERT_NO_FATAL_FAILURE(postInTransaction(3, true));
    TCursor all(*bob_);
    ASSERT_TRUE(all.open("MASTER.DB"));
    std::vector<host::RowId> ids;
    ASSERT_TRUE(all.scan([&](TCursor& r) {
      ids.push_back(r.recordId().value_or(0));
      return true;
    }));
    EXPECT_EQ(static_cast<int>(ids.size()), next - 1);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an id given twice";
  }
}

// An insert whose key is taken, by a record stored before or by one posted in the same
// transaction, fails the transaction whole, whenever the store finds it: none of its writes
// stays.
TEST_P(TransactionTest, AnInsertOfATakenKeyFailsItWhole) {
  struct Case {
    const char* what;
    int taken;  // the key posted a second time
  };
  for (const Case& c : {Case{"a key stored before", 2}, Case{"a key posted in it", 7}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(post(1, 2));
    {
      Transaction txn(*alice_, Transaction::Tables::kShared);
      ASSERT_TRUE(txn.begin());
      TCursor poster(*alice_);
      ASSERT_TRUE(poster.open("MASTER.DB") && poster.edit());
      bool failed = false;
      for (int i = 3; i <= 12 && !failed; ++i)
        failed = !testsupport::postNew(poster, {{"InvoiceNumber", key(i)}});
      failed = !testsupport::postNew(poster, {{"InvoiceNumber", key(c.taken)}}) || failed;
      for (int i = 13; i <= 20 && !failed; ++i)
        failed = !testsupport::postNew(poster, {{"InvoiceNumber", key(i)}});
      (void)poster.close();
      failed = !txn.commit() || failed;
      EXPECT_TRUE(failed);
      EXPECT_EQ(alice_->errors().topCode(), host::kDuplicateKey) << alice_->errors().topMessage();
    }
    EXPECT_EQ(count(*alice_), 2);
    EXPECT_EQ(count(*bob_), 2);
    ASSERT_NO_FATAL_FAILURE(deleteEveryInvoice());
    alice_->errors().clear();
  }
}

INVOICEFORM_ON_EACH_STORE(TransactionTest);

}  // namespace
