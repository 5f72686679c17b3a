// The stand-in's access control and lock: owner-only permissions and flock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/errors.h"
#include "platform/posix/fd.h"

namespace orvel::platform {

Status protectDir(const std::string& dir) {
  if (posix::hasNul(dir)) return posix::nulError("chmod");
  if (::chmod(dir.c_str(), 0700) != 0) return posix::errnoError("chmod", dir);
  return {};
}

Result<Release> lockFile(const std::string& path) {
  if (posix::hasNul(path)) return posix::nulError("open");
  posix::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return posix::errnoError("open", path);
  // flock locks belong to the open file description, so a second open in this or any other
  // process is refused, as with a Windows handle opened without sharing.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return posix::errnoError("lock", path);
  return Release([held = fd.release()] { ::close(held); });
}

}  // namespace orvel::platform
