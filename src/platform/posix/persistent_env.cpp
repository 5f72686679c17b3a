// The stand-in's persistent environment variables: one file per variable in a folder per scope,
// holding the value as it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/errors.h"
#include "platform/posix/fd.h"

namespace orvel::platform {
namespace {

// Values larger than this are refused, as a registry value larger than Windows keeps would be.
constexpr std::size_t kMaxValueBytes = 1 << 20;

Result<std::string> folderOf(EnvironmentScope scope) {
  if (scope == EnvironmentScope::machine) return std::string("/etc/orvel-connect/environment");
  Result<std::string> home = userHome();
  if (!home) return std::move(home).error();
  return *home + "/.config/orvel-connect/environment";
}

}  // namespace

Result<std::optional<std::string>> persistentVariable(const std::string& name, EnvironmentScope scope) {
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == ".." ||
      posix::hasNul(name)) {
    return Error("not a variable name: " + name);
  }
  Result<std::string> folder = folderOf(scope);
  if (!folder) return std::move(folder).error();
  const std::string path = *folder + "/" + name;

  const posix::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return posix::errnoError("open", path);
  }
  struct stat st {};
  std::string value;
  Status read = success();
  if (::fstat(fd.get(), &st) != 0) {
    read = posix::errnoError("stat", path);
  } else if (!S_ISREG(st.st_mode)) {
    read = Error::system(path + ": not a regular file, not a value", false);
  } else {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read = posix::errnoError("read", path);
        break;
      }
      if (n == 0) break;
      value.append(buf, static_cast<std::size_t>(n));
      if (value.size() > kMaxValueBytes) {
        read = Error::system(path + ": the value is too large", false);
        break;
      }
    }
  }
  if (!read) return std::move(read).error();
  return std::optional<std::string>(std::move(value));
}

}  // namespace orvel::platform
