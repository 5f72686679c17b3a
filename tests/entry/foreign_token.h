#pragma once

#include <string>

namespace orvel::test {

// The token protected the way another user's (or another machine's) protection would leave it:
// well-formed, but not for the current user's key.
std::string foreignProtectedToken(const std::string& token);

}  // namespace orvel::test
