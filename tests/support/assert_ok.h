#pragma once
// A host::StatusOr's value taken in a test, or the test ended there with the failure's message.

#include <gtest/gtest.h>

#include <utility>

#include "host/status_or.h"

// Declares or assigns `lhs` from the value of `expr` (a host::StatusOr); a fatal failure,
// showing the status's message, when it has none. Only where ASSERT_* may be: a void function.
#define ASSERT_OK_AND_ASSIGN(lhs, expr) \
  ASSERT_OK_AND_ASSIGN_IMPL_(HOST_STATUS_CONCAT_(assert_ok_, __LINE__), lhs, expr)
#define ASSERT_OK_AND_ASSIGN_IMPL_(result, lhs, expr)      \
  auto result = (expr);                                    \
  ASSERT_TRUE(result.isOk()) << result.status().message(); \
  lhs = std::move(result).value()
