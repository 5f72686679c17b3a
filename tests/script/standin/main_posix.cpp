#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "standin.h"

int main(int argc, char** argv) {
  orvel::standin::Seen seen{};
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  seen.self = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  struct stat in, null;
  seen.stdinIsNull = ::fstat(0, &in) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
                     in.st_rdev == null.st_rdev;
  seen.windowShown = false;
  seen.pid = ::getpid();
  return orvel::standin::run(std::vector<std::string>(argv + 1, argv + argc), seen);
}
