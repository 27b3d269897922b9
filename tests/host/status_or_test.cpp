// StatusOr and its macros: a value or the failure, passed up unchanged with what it concerns.

#include "host/status_or.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using host::Status;
using host::StatusOr;

// A failure is built at the bottom of a three-step chain and read at the top. made() gives a
// pointer or a Status, and incremented() and checked() each pass that on through
// HOST_ASSIGN_OR_RETURN, although their own return types differ. The tests then compare the value
// or the failure's parts with what made() put in.
StatusOr<std::unique_ptr<int>> made(bool fail) {
  if (fail) {
    return Status::error(host::kRecordLocked, "MASTER.DB record 1 is locked by another user")
        .concerningTable("MASTER.DB")
        .concerningRecord("1")
        .heldBy("alice");
  }
  return std::make_unique<int>(41);
}

// Adds one to what made() gives; its failure goes up as it came.
StatusOr<int> incremented(bool fail) {
  // The pointer cannot be copied, so the macro has to move it out of the result.
  HOST_ASSIGN_OR_RETURN(const std::unique_ptr<int> n, made(fail));
  return *n + 1;
}

Status checked(bool fail) {
  int seen = 0;
  // The target here is an existing variable, not a declaration: 41 from made() arrives as 42.
  HOST_ASSIGN_OR_RETURN(seen, incremented(fail));
  return seen == 42 ? Status::ok() : Status::error(host::kBadValue, "wrong value");
}

TEST(StatusOrTest, AValueComesThroughAndAFailureGoesUpWithWhatItConcerns) {
  const StatusOr<int> good = incremented(false);
  ASSERT_TRUE(good.isOk());
  EXPECT_EQ(*good, 42);
  EXPECT_TRUE(good.status().isOk());
  EXPECT_TRUE(checked(false).isOk());

  const Status bad = checked(true);
  EXPECT_EQ(bad.code(), host::kRecordLocked);
  EXPECT_EQ(bad.message(), "MASTER.DB record 1 is locked by another user");
  EXPECT_EQ(bad.table(), "MASTER.DB");
  EXPECT_EQ(bad.record(), "1");
  EXPECT_EQ(bad.holder(), "alice");
}

TEST(StatusOrTest, ReadingAFailuresValueOrMakingOneFromASuccessIsAProgrammerError) {
  const StatusOr<int> bad = incremented(true);
  EXPECT_FALSE(bad.isOk());
  EXPECT_THROW((void)bad.value(), std::logic_error);
  // A StatusOr made from ok() would hold neither value nor failure, so the constructor throws.
  EXPECT_THROW(StatusOr<int>{Status::ok()}, std::logic_error);
}

TEST(StatusOrTest, APrefixedFailureKeepsItsCodeAndWhatItConcerns) {
  const Status s = Status::error(host::kRecordLocked, "held").concerningTable("Entitylk");
  const Status told = s.prefixed("Cannot delete the lock of 1: ");
  EXPECT_EQ(told.message(), "Cannot delete the lock of 1: held");
  EXPECT_EQ(told.code(), host::kRecordLocked);
  EXPECT_EQ(told.table(), "Entitylk");
}

}  // namespace
