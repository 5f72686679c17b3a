#include <windows.h>

#include <stdexcept>

#include "env.h"
#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace orvel::test {

const char kPathSeparator = ';';

namespace {
std::wstring wide(const std::string& s) {
  auto w = platform::win::toWide(s);
  if (!w) throw std::runtime_error("bad text for the environment");
  return *w;
}

void put(const std::string& name, const std::optional<std::string>& value) {
  SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}
}  // namespace

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  saved_.emplace_back(name, platform::getEnv(name));
  put(name, value);
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) put(it->first, it->second);
}

}  // namespace orvel::test
