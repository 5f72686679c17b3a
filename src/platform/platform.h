// What the portable logic needs of the operating system, besides files (disk.h) and path rules
// (paths.h). Windows makes the real calls; the POSIX stand-in implements the same contracts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace orvel::platform {

// Calls its function once, when called or destroyed, whichever comes first.
class Release {
 public:
  Release() = default;
  explicit Release(std::function<void()> fn) : fn_(std::move(fn)) {}
  Release(Release&& o) noexcept : fn_(std::move(o.fn_)) { o.fn_ = nullptr; }
  Release& operator=(Release&& o) noexcept {
    if (this != &o) {
      (*this)();
      fn_ = std::move(o.fn_);
      o.fn_ = nullptr;
    }
    return *this;
  }
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;
  ~Release() { (*this)(); }
  void operator()() {
    if (fn_) {
      auto fn = std::move(fn_);
      fn_ = nullptr;
      fn();
    }
  }

 private:
  std::function<void()> fn_;
};

// The process environment. An unset variable gives nullopt.
std::optional<std::string> getEnv(const std::string& name);

// The user's profile directory (USERPROFILE on Windows, HOME in the stand-in).
Result<std::string> userHome();

// The full path of the running executable file.
Result<std::string> executablePath();

// Expands %NAME% references from the process environment; undefined ones stay as written.
std::string expandEnvironment(std::string_view text);

// Protects (unprotect = false) or unprotects bytes for the current user.
// Errors: "empty token", "Windows credential protection failed".
Result<std::string> crypt(std::string_view bytes, bool unprotect);

// Restricts the directory's access list to the current user, inherited by files and folders.
Status protectDir(const std::string& dir);

// Opens the file exclusively (no sharing). The lock is held until the release runs or the
// process ends.
Result<Release> lockFile(const std::string& path);

// A random number from the system's cryptographic source.
std::uint64_t randomNumber();

// Standard streams, in binary: exactly these bytes, no line-ending translation.
void writeStdout(std::string_view bytes);
void writeStderr(std::string_view bytes);
// Reads at most `limit` bytes of standard input; stops there, leaving the rest unread.
Result<std::string> readStdin(std::size_t limit);

}  // namespace orvel::platform
