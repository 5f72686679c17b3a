// The narrow calls that each half of the platform layer (windows/ or posix/) makes for the
// portable code of this layer, which is written once on top of them. Only the platform layer
// uses these.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"

namespace orvel::platform::native {

// Whether a folder is at `path`, links followed: true for a folder, false when nothing is there or
// it cannot be looked at. An error when something else is there or the path cannot be used.
Result<bool> isFolder(const std::string& path);

// Creates one folder, owner-only where the system has modes (0700); one that is already there is
// no error.
Status makeFolder(const std::string& path);

// Whether the file at `path` is one the system can start: a file that is no folder on Windows, an
// executable regular file in the stand-in.
bool isProgramFile(const std::string& path);

}  // namespace orvel::platform::native

namespace orvel::platform {

// The full path of `name` in the first absolute folder of PATH that holds it as a program file
// (see paths::searchFolders). The search is done here rather than by the system: CreateProcessW
// would look in the executable's own folder and the current folder first, where a planted copy
// could wait; so the result is passed as the program to start.
std::optional<std::string> findOnPath(const std::string& name);

// Creates the folder and every missing parent, each through native::makeFolder.
Status createDirectories(const std::string& path);

}  // namespace orvel::platform
