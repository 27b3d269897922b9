#pragma once
// A copy of an embedded store taken while forms go on writing it: every page as of one
// moment, read in one read transaction (SQLite's online backup), so that a commit made during
// the copy is either wholly in it or not at all, and no form waits for it.

#include <functional>
#include <string>

#include "host/status.h"

namespace host::sqlite {

// How far a copy is: pages copied and pages in all.
using CopyProgress = std::function<void(long long done, long long total)>;

// Copies the store in `directory` into `destination`, an existing directory that holds no
// store yet (kTableExists, touching nothing, when it does). The copy is a store of its own,
// opened and checked as any other. `progress`, when given, hears after each step. kNoSuchTable
// when `directory` holds no store; kStoreFault, with the cause, when either cannot be read or
// written (a partial copy is removed).
[[nodiscard]] Status copyStore(const std::string& directory, const std::string& destination,
                               const CopyProgress& progress);

}  // namespace host::sqlite
