// Undoing a pin: every pinned file back to what it held before the first pin (keeping edits made
// outside the pinned keys), the monitor task removed, the receipt and the credential deleted.
#pragma once

#include <string>
#include <vector>

#include "context/codex_home.h"
#include "context/context.h"
#include "core/error.h"

namespace orvel::pin {

// The files an unpin left as they are and names to the user, in receipt order.
struct UnpinOutcome {
  // Their folder is gone (a project moved or deleted, or a file or a link in the folder's place):
  // no folder is made again and nothing is written through a link.
  std::vector<std::string> gone;
  // Pinned once, and deleted by the user since: they stay deleted.
  std::vector<std::string> deleted;
};

// Gives back every file that holds what a pin wrote; a file that holds the user's own text (a pin
// stopped before it, an unpin already gave it back, or the user saved it anew) is never refused and
// never changed. Refuses, writing nothing, when a pinned key of a pinned file holds a value that is
// neither the pinned one nor the one from before. Takes the operation lock, and first removes the
// temporary files that writes cut short left in the folders the pin wrote.
Result<UnpinOutcome> restorePin(const Context& ctx, const CodexHome& c);

}  // namespace orvel::pin
