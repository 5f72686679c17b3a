// Whether the pinned state still holds, and the pinned credential read back.
#pragma once

#include <string>

#include "core/error.h"
#include "files/connector.h"
#include "files/context.h"

namespace orvel::pin {

// No error when every pinned file still holds what pinning put there, no configuration file that
// can take effect is left out, and the program copy and the credential are in place; otherwise the
// first problem found. A model that is not the pinned one carries the code "model_mismatch".
// Reads only.
Status checkPin(const Context& ctx, const Connector& c);

// The token kept in "pin-token", unprotected for the current user.
Result<std::string> pinToken(const Context& ctx, const Connector& c);

}  // namespace orvel::pin
