// The tray balloon's text for a cycle's status codes.
#pragma once

#include <string>
#include <string_view>

namespace orvel::monitor {

// The alert text for a code string (codes joined with ","): the model-mismatch text when the
// codes hold "model_mismatch", else the 429 text when they hold "rate_limited", else the generic
// text followed by the code string.
std::string alertMessage(std::string_view codes);

}  // namespace orvel::monitor
