// Undoing a pin: every pinned file back to what it held before the first pin (keeping edits made
// outside the pinned keys), the monitor task removed, the receipt and the credential deleted.
#pragma once

#include <string>
#include <vector>

#include "context/codex_home.h"
#include "context/context.h"
#include "core/error.h"

namespace orvel::pin {

// Refuses, writing nothing, when a pinned key holds a value that is neither the pinned one nor the
// one from before. Takes the operation lock. Gives the files it could not give back because their
// folder no longer exists (a project moved or deleted): no folder is made again; every other file
// is restored and the unpin finishes.
Result<std::vector<std::string>> restorePin(const Context& ctx, const CodexHome& c);

}  // namespace orvel::pin
