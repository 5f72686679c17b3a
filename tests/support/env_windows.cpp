#include <windows.h>

#include <stdexcept>

#include "support/env.h"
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

ScopedStdin::ScopedStdin(const std::string& file)
    : saved_(reinterpret_cast<long long>(GetStdHandle(STD_INPUT_HANDLE))) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = CreateFileW(wide(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + file);
  opened_ = reinterpret_cast<long long>(h);
  SetStdHandle(STD_INPUT_HANDLE, h);
}

ScopedStdin::~ScopedStdin() {
  SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(saved_));
  CloseHandle(reinterpret_cast<HANDLE>(opened_));
}

}  // namespace orvel::test
