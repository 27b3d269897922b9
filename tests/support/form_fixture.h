#pragma once
// A store for a test's forms: an empty one in a temporary directory. The clerks that work on
// it are clerk::Clerk.

#include <string>

#include "app/clerk/clerk.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// Creates an empty store in `dir`.
void makeEmptyStore(const std::string& dir);

}  // namespace testsupport
