// errno to Error, and the NUL check every POSIX call needs (c_str() would silently cut the path).
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "core/error.h"

namespace orvel::platform::posix {

inline Error errnoError(const char* op, const std::string& path, int err = errno) {
  std::string text = op;
  if (!path.empty()) {
    text += ' ';
    text += path;
  }
  text += ": ";
  text += std::strerror(err);
  if (err == ENOENT || err == ENOTDIR) return Error::systemNotFound(std::move(text));
  return Error::system(std::move(text));
}

inline bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

inline Error nulError(const char* op) {
  return Error::system(std::string(op) + ": path contains a NUL character");
}

}  // namespace orvel::platform::posix
