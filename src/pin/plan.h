// Working out a whole pin without writing anything: the files that can take effect, what each
// will hold, and the receipt that undoes it all, merged with the receipt of an earlier pin.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "context/codex_home.h"
#include "context/context.h"
#include "core/error.h"
#include "pin/receipt.h"

namespace orvel::pin {

struct PinPlan {
  PinReceipt nextReceipt;
  std::map<std::string, std::string> current;  // by entry Path: the bytes read (empty: no file)
  std::map<std::string, std::string> planned;  // by entry Path: the pinned document's text
  // Files of the earlier receipt whose folder is gone (missing, or a file or a link in its place):
  // their entries stay in the receipt unchanged, but they are neither planned nor written, and no
  // folder is made for them. In receipt order.
  std::vector<std::string> gone;
};

// Plans a pin of the given homes and projects (this home among them). Takes no
// lock: a caller that acts on the plan holds the operation lock from planning to writing.
Result<PinPlan> preparePin(const Context& ctx, const CodexHome& c, const std::vector<std::string>& homes,
                           const std::vector<std::string>& projects);

}  // namespace orvel::pin
