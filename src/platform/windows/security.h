// Pieces of the directory protection that tests check on their own (Wine does not report the
// access list it was given, so the descriptor text and the call's result are what can be tested).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace orvel::platform::win {

// "D:P(A;OICI;FA;;;<sid>)": a protected list with one inheritable full-access entry.
std::string ownerOnlyDescriptor(std::string_view sid);

// The current process user's SID in string form (S-1-5-21-...).
Result<std::string> currentUserSid();

}  // namespace orvel::platform::win
