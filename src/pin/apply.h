// Carrying out a pin under the operation lock: plan afresh, store what undoes it and what
// authenticates (receipt, protected token, program copy), write every planned file, then check.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "context/codex_home.h"
#include "context/context.h"
#include "core/error.h"

namespace orvel::pin {

// What a pin did: how many files it pinned, and the files of the earlier receipt it left alone
// because their folder is gone (their entries stay in the receipt; no folder is made again).
struct PinOutcome {
  std::size_t pinned = 0;
  std::vector<std::string> gone;
};

// `executable` is the running program's file, copied into the state directory when the copy there
// is missing or differs. Once planned, the temporary files that writes cut short left in the
// folders the pin writes are removed first.
Result<PinOutcome> pin(const Context& ctx, const CodexHome& c, const std::vector<std::string>& homes, const std::string& token,
           const std::vector<std::string>& projects, const std::string& executable);

// The same for a caller that already holds the operation lock, and may go on holding it for what
// must follow the pin without an unpin in between (the monitor task's registration).
Result<PinOutcome> pinHeld(const Context& ctx, const CodexHome& c, const std::vector<std::string>& homes,
                           const std::string& token, const std::vector<std::string>& projects, const std::string& executable);

}  // namespace orvel::pin
