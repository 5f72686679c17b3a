#include "platform/paths.h"

#include "platform/path_rules.h"
#include "platform/windows/wide.h"

namespace orvel::paths {

bool isAbsolute(std::string_view p) { return winpath::isAbsolute(p); }
std::string clean(std::string_view p) { return winpath::clean(p); }
std::string join(std::string_view d, std::string_view n) { return winpath::join(d, n); }
std::string parent(std::string_view p) { return winpath::parent(p); }
std::string openedParent(std::string_view p) { return winpath::parent(p); }
std::vector<std::string> searchFolders(std::string_view l) { return winpath::searchFolders(l); }

Result<std::string> makeAbsolute(std::string_view p) {
  if (isAbsolute(p)) return clean(p);
  auto w = platform::win::toWide(p.empty() ? std::string_view(".") : p);
  if (!w) return Error::context("abs", w.error());
  // GetFullPathNameW knows the current directory of every drive ("C:x", "\x").
  DWORD size = MAX_PATH;
  for (;;) {
    std::wstring buf(size, L'\0');
    const DWORD n = GetFullPathNameW(w->c_str(), size, buf.data(), nullptr);
    if (n == 0) return platform::win::windowsError("abs", std::string(p), GetLastError());
    if (n < size) {
      buf.resize(n);
      return clean(platform::win::fromWide(buf));
    }
    size = n;
  }
}

}  // namespace orvel::paths
