// The path rules in force on this platform: Windows rules in the Windows build, POSIX rules in
// the stand-in. Portable code uses these, never a separator of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace orvel::paths {

bool isAbsolute(std::string_view path);
std::string clean(std::string_view path);
std::string join(std::string_view dir, std::string_view name);
std::string parent(std::string_view path);
// The folder the system goes through to reach the path's last element when it opens the path:
// on Windows the cleaned parent (Windows drops "x\.." before it looks), on POSIX the path without
// its last element, not cleaned ("a/lnk/.." is where the link "lnk" leads, then up).
std::string openedParent(std::string_view path);
// The absolute folders of a search list such as PATH, in order (see winpath::searchFolders).
std::vector<std::string> searchFolders(std::string_view list);
// Absolute (relative to the current directory) and cleaned.
Result<std::string> makeAbsolute(std::string_view path);

}  // namespace orvel::paths
