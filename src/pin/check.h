// Whether the pinned state still holds, and the pinned credential read back.
#pragma once

#include <string>

#include "context/codex_home.h"
#include "context/context.h"
#include "core/error.h"

namespace orvel::pin {

// No error when every pinned file still holds what pinning put there, no configuration file that
// can take effect is left out, and the program copy and the credential are in place; otherwise the
// first problem found. A model that is not the pinned one carries the code "model_mismatch".
// Reads only.
Status checkPin(const Context& ctx, const CodexHome& c);

// The token kept in "pin-token", unprotected for the current user.
Result<std::string> pinToken(const Context& ctx, const CodexHome& c);

}  // namespace orvel::pin
