#include "platform/paths.h"

#include <unistd.h>

#include "platform/path_rules.h"
#include "platform/posix/errors.h"

namespace orvel::paths {

bool isAbsolute(std::string_view p) { return posixpath::isAbsolute(p); }
std::string clean(std::string_view p) { return posixpath::clean(p); }
std::string join(std::string_view d, std::string_view n) { return posixpath::join(d, n); }
std::string parent(std::string_view p) { return posixpath::parent(p); }
std::string openedParent(std::string_view p) { return posixpath::rawParent(p); }
std::vector<std::string> searchFolders(std::string_view l) { return posixpath::searchFolders(l); }

Result<std::string> makeAbsolute(std::string_view p) {
  if (p.find('\0') != std::string_view::npos) return platform::posix::nulError("abs");
  if (isAbsolute(p)) return clean(p);
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return platform::posix::errnoError("getcwd", "");
  return join(buf, p);
}

}  // namespace orvel::paths
