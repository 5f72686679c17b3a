// The program search, written once above the platform split on native::isProgramFile.
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace orvel::platform {

std::optional<std::string> findOnPath(const std::string& name) {
  for (const std::string& dir : paths::searchFolders(getEnv("PATH").value_or(""))) {
    std::string candidate = paths::join(dir, name);
    if (native::isProgramFile(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace orvel::platform
