// The authentication command that Codex runs: print the stored token, and nothing else.
#pragma once

#include <string>

#include "context/context.h"

namespace orvel::entry {

// Reads the named token file beside the running executable, unprotects and checks it, and
// prints it with no line break. Exit 0, or 1 with no output at all.
int authenticate(const Context& ctx, const char* tokenFileName);

}  // namespace orvel::entry
