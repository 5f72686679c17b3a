// Making a folder with its parents, written once above the platform split on native::isFolder and
// native::makeFolder.
#include "platform/native.h"
#include "platform/paths.h"

namespace orvel::platform {

Status createDirectories(const std::string& path) {
  auto folder = native::isFolder(path);
  if (!folder) return folder.error();
  if (*folder) return {};
  const std::string up = paths::parent(path);
  if (up != path && up != ".") {
    if (Status s = createDirectories(up); !s) return s;
  }
  return native::makeFolder(path);
}

}  // namespace orvel::platform
