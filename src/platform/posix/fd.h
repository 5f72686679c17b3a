// An owned file descriptor, closed on destruction. POSIX platform files only.
#pragma once

#include <unistd.h>

#include "platform/owned.h"

namespace orvel::platform::posix {

struct FdTraits {
  using Value = int;
  static constexpr int none() { return -1; }
  static int adopt(int fd) { return fd < 0 ? -1 : fd; }
  static void close(int fd) { ::close(fd); }
};

using Fd = Owned<FdTraits>;

}  // namespace orvel::platform::posix
