#pragma once
// The table of store configurations that the store's tests run against: each parameterised
// test runs once per entry, as `Stores/Suite.Case/Embedded` and `.../Server`.
//
// The server configuration needs INVOICEFORM_TEST_PG, a keyword=value connection string of a
// server that the test may create databases on (CTest starts one: tests/support/pg_server.sh).
// Without it the server tests fail, never skip: a missing server is a broken test setup.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

enum class StoreKind { kEmbedded, kServer };

inline void PrintTo(StoreKind kind, std::ostream* os) {
  *os << (kind == StoreKind::kEmbedded ? "embedded store" : "server store");
}

inline std::vector<StoreKind> storeKinds() { return {StoreKind::kEmbedded, StoreKind::kServer}; }

struct StoreKindName {
  std::string operator()(const ::testing::TestParamInfo<StoreKind>& info) const {
    return info.param == StoreKind::kEmbedded ? "Embedded" : "Server";
  }
};

// A fixture run once per store configuration.
using OnEachStore = ::testing::TestWithParam<StoreKind>;

}  // namespace testsupport

#define INVOICEFORM_ON_EACH_STORE(suite)                                                    \
  INSTANTIATE_TEST_SUITE_P(Stores, suite, ::testing::ValuesIn(::testsupport::storeKinds()), \
                           ::testsupport::StoreKindName{})
