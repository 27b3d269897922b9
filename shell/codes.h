#pragma once
// The form's own vocabulary: the user action codes by which handlers hand the work on an
// invoice to one another, and the severities that tell the error display how to show a
// message. Both are added to the host's bases (UserAction 0, UserError 1).

#include <cstdint>

#include "host/form/host_constants.h"

namespace shell {

using host::form::UserAction;
using host::form::UserError;

// User action codes; the action id is UserAction + code.
inline constexpr std::int16_t UserTouchRecord = 1;
inline constexpr std::int16_t UserDepartRecord = 2;
inline constexpr std::int16_t UserLockEntity = 3;
inline constexpr std::int16_t UserUnlockEntity = 4;
inline constexpr std::int16_t UserRemoveEntityLock = 5;
inline constexpr std::int16_t UserSavePriorState = 6;
inline constexpr std::int16_t UserRemovePriorState = 7;
inline constexpr std::int16_t UserCommitTransaction = 8;
inline constexpr std::int16_t UserRollbackTransaction = 9;
inline constexpr std::int16_t UserDeleteTransaction = 10;
inline constexpr std::int16_t UserDeleteRecord = 11;

// Severities; the logged code is UserError + severity.
inline constexpr std::int16_t UserErrorWarning = 100;
inline constexpr std::int16_t UserErrorFatal = 101;
inline constexpr std::int16_t UserErrorMessage = 102;
inline constexpr std::int16_t UserErrorSilent = 103;

}  // namespace shell
