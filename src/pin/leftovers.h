// What a pin, an unpin or a write cut short can leave behind, and its removal.
#pragma once

#include <string>
#include <vector>

#include "context/codex_home.h"
#include "context/context.h"
#include "core/error.h"

namespace orvel::pin {

// For a caller that holds the operation lock: removes the temporary files of writes cut short
// (".connect-" and digits) from every folder a pin writes: the state directory, the home, the
// homes of the receipt, the folders of the receipt's files and of `more` files (a plan's). A
// damaged receipt only leaves its folders out. Best effort; gives the paths removed.
std::vector<std::string> removeTempLeftovers(const Context& ctx, const CodexHome& c,
                                             const std::vector<std::string>& more = {});

// With no pin receipt (or one without files) under the operation lock: removes what a pin may
// have left behind all the same, the home's monitor task and "pin-token". Nothing else is touched;
// with a receipt in place it does nothing. Gives what it removed, as the user reads it: the
// task's name, the credential's path.
Result<std::vector<std::string>> removePinLeftovers(const Context& ctx, const CodexHome& c);

}  // namespace orvel::pin
