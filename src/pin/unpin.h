// Undoing a pin: every pinned file back to what it held before the first pin (keeping edits made
// outside the pinned keys), the monitor task removed, the receipt and the credential deleted.
#pragma once

#include "core/error.h"
#include "files/connector.h"
#include "files/context.h"

namespace orvel::pin {

// Refuses, writing nothing, when a pinned key holds a value that is neither the pinned one nor the
// one from before. Takes the operation lock.
Status restorePin(const Context& ctx, const Connector& c);

}  // namespace orvel::pin
