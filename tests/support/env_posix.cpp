#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/env.h"
#include "platform/platform.h"

namespace orvel::test {

const char kPathSeparator = ':';

namespace {
void put(const std::string& name, const std::optional<std::string>& value) {
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}
}  // namespace

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  saved_.emplace_back(name, platform::getEnv(name));
  put(name, value);
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) put(it->first, it->second);
}

ScopedStdin::ScopedStdin(const std::string& file)
    : saved_(::fcntl(0, F_DUPFD_CLOEXEC, 3)), opened_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (saved_ < 0 || opened_ < 0 || ::dup2(static_cast<int>(opened_), 0) < 0) {
    throw std::runtime_error("cannot redirect standard input");
  }
}

ScopedStdin::~ScopedStdin() {
  ::dup2(static_cast<int>(saved_), 0);
  ::close(static_cast<int>(saved_));
  ::close(static_cast<int>(opened_));
}

}  // namespace orvel::test
