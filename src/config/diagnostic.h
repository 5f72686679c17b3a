// An error that carries a short status code (for the monitor's report) beside its user message.
// The message alone is what users see; wrapping keeps the code findable (Error::findCoded).
#pragma once

#include <string>
#include <utility>

#include "core/error.h"

namespace orvel::config {

inline Error configDiagnostic(std::string code, std::string message) {
  return Error::coded(std::move(code), std::move(message));
}

}  // namespace orvel::config
