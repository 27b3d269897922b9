#pragma once
// The tests' other account: a child process that gives up root for a user id nobody has, to
// show what a clerk meets in a store whose files another account owns. Only root can become
// another account; the tests that need one skip or run as themselves otherwise.

#include <sys/types.h>

#include <functional>
#include <string>

namespace testsupport {

inline constexpr uid_t kOtherAccount = 61234;  // no such user: an id nobody else uses

// Runs `work` in a child process as kOtherAccount. Its exit status (-1 when the child did not
// exit) and, in `out`, what `work` printed there: "cannot become the other account" when the
// child could not.
int asOtherAccount(const std::function<int(std::string& printed)>& work, std::string& out);

}  // namespace testsupport
