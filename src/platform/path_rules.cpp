#include "platform/path_rules.h"

#include <vector>

#include "core/utf.h"

namespace orvel {
namespace {

// Shared lexical cleaning of the part after the volume. `sep` is the separator written out,
// `isSep` tells which bytes separate.
template <class IsSep>
std::string cleanTail(std::string_view volume, std::string_view rest, char sep, IsSep isSep) {
  const bool rooted = !rest.empty() && isSep(rest[0]);
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSep(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !isSep(rest[j])) ++j;
    if (j == i) break;
    const std::string_view elem = rest.substr(i, j - i);
    i = j;
    if (elem == ".") continue;
    if (elem == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }  // ".." directly after the root is dropped
      continue;
    }
    parts.push_back(elem);
  }
  std::string out(volume);
  if (rooted) out += sep;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += sep;
    out += parts[k];
  }
  if (!rooted && parts.empty()) out += '.';
  return out;
}

bool winSep(char c) { return c == '\\' || c == '/'; }
bool posixSep(char c) { return c == '/'; }

// The absolute folders of a list such as PATH, in order; `unquote` takes off what the rules allow
// around a folder, `isAbsolute` says which folders count.
template <class Unquote, class IsAbsolute>
std::vector<std::string> folderList(std::string_view list, char separator, Unquote unquote, IsAbsolute isAbsolute) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(separator, start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view dir = unquote(list.substr(start, end - start));
    start = end + 1;
    if (!dir.empty() && isAbsolute(dir)) out.emplace_back(dir);
  }
  return out;
}

}  // namespace

namespace winpath {

namespace {

// A drive "X:" at the start of `p`.
bool isDrive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'));
}

// The end of the path element that starts at `i`.
std::size_t elementEnd(std::string_view p, std::size_t i) {
  while (i < p.size() && !winSep(p[i])) ++i;
  return i;
}

// "server\share" at `i`: gives the end of the share name, or 0 when either name is missing.
std::size_t serverShareEnd(std::string_view p, std::size_t i) {
  const std::size_t server = elementEnd(p, i);
  if (server == i || server + 1 >= p.size() || winSep(p[server + 1])) return 0;
  return elementEnd(p, server + 1);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::size_t volumeLength(std::string_view p) {
  if (isDrive(p)) return 2;
  if (p.size() < 3 || !winSep(p[0]) || !winSep(p[1])) return 0;
  // Device and long-path prefixes: "\\?\" or "\\.\", then a drive, "UNC\server\share" or one
  // device element ("pipe", "Volume{...}"): all of it is the volume, kept as written.
  if ((p[2] == '?' || p[2] == '.') && p.size() >= 4 && winSep(p[3])) {
    const std::size_t rest = 4;
    const std::string_view tail = p.substr(rest);
    if (isDrive(tail)) return rest + 2;
    const std::size_t first = elementEnd(p, rest);
    if (equalsIgnoreCase(p.substr(rest, first - rest), "UNC") && first < p.size()) {
      const std::size_t share = serverShareEnd(p, first + 1);
      return share ? share : 0;
    }
    return first > rest ? first : 0;
  }
  // UNC: two separators, a server name, a separator, a share name.
  if (p[2] == '?' || p[2] == '.' || winSep(p[2])) return 0;
  return serverShareEnd(p, 2);
}

bool isAbsolute(std::string_view p) {
  const std::size_t v = volumeLength(p);
  if (v == 0) return false;
  if (v > 2) return true;  // UNC
  return p.size() > 2 && winSep(p[2]);
}

std::string clean(std::string_view p) {
  const std::size_t v = volumeLength(p);
  std::string volume(p.substr(0, v));
  for (char& c : volume) {
    if (c == '/') c = '\\';
  }
  std::string_view rest = p.substr(v);
  if (v > 2 && rest.empty()) return volume + '\\';  // "\\server\share" is a root
  return cleanTail(volume, rest, '\\', winSep);
}

std::string join(std::string_view dir, std::string_view name) {
  if (dir.empty()) return clean(name);
  if (name.empty()) return clean(dir);
  std::string s(dir);
  s += '\\';
  s += name;
  return clean(s);
}

std::string parent(std::string_view p) {
  const std::string c = clean(p);
  const std::size_t v = volumeLength(c);
  const std::size_t last = c.find_last_of('\\');
  if (last == std::string::npos || last < v) return c.substr(0, v) + ".";
  if (last == v) return c.substr(0, v + 1);  // parent is the root
  return c.substr(0, last);
}

std::vector<std::string> searchFolders(std::string_view list) {
  const auto unquote = [](std::string_view dir) {
    return dir.size() >= 2 && dir.front() == '"' && dir.back() == '"' ? dir.substr(1, dir.size() - 2) : dir;
  };
  return folderList(list, ';', unquote, [](std::string_view dir) { return isAbsolute(dir); });
}

}  // namespace winpath

namespace posixpath {

bool isAbsolute(std::string_view p) { return !p.empty() && p[0] == '/'; }

std::string clean(std::string_view p) { return cleanTail("", p, '/', posixSep); }

std::string join(std::string_view dir, std::string_view name) {
  if (dir.empty()) return clean(name);
  if (name.empty()) return clean(dir);
  std::string s(dir);
  s += '/';
  s += name;
  return clean(s);
}

std::string parent(std::string_view p) {
  const std::string c = clean(p);
  const std::size_t last = c.find_last_of('/');
  if (last == std::string::npos) return ".";
  if (last == 0) return "/";
  return c.substr(0, last);
}

std::string rawParent(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  std::size_t last = p.find_last_of('/');
  if (last == std::string_view::npos) return ".";
  while (last > 0 && p[last - 1] == '/') --last;
  if (last == 0) return "/";
  return std::string(p.substr(0, last));
}

std::vector<std::string> searchFolders(std::string_view list) {
  return folderList(list, ':', [](std::string_view dir) { return dir; },
                    [](std::string_view dir) { return isAbsolute(dir); });
}

}  // namespace posixpath

bool colonInName(std::string_view path) {
  return path.find(':', winpath::volumeLength(path)) != std::string_view::npos;
}

std::string pathKey(std::string_view path) { return utf8::lower(winpath::clean(path)); }

}  // namespace orvel
