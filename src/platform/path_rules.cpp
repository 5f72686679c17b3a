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

}  // namespace

namespace winpath {

std::size_t volumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    return 2;
  }
  // UNC: two separators, a server name, a separator, a share name.
  if (p.size() >= 5 && winSep(p[0]) && winSep(p[1]) && !winSep(p[2]) && p[2] != '.' &&
      p[2] != '?') {
    std::size_t i = 2;
    while (i < p.size() && !winSep(p[i])) ++i;
    if (i + 1 >= p.size() || winSep(p[i + 1])) return 0;
    ++i;
    while (i < p.size() && !winSep(p[i])) ++i;
    return i;
  }
  return 0;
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

}  // namespace posixpath

std::string pathKey(std::string_view path) { return utf8::lower(winpath::clean(path)); }

}  // namespace orvel
