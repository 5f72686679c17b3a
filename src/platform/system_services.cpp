#include <chrono>

#include "platform/platform.h"
#include "platform/system.h"

namespace orvel::platform {
namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t now() override {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

class SystemRandom final : public Random {
 public:
  Result<std::string> bytes(std::size_t count) override { return randomBytes(count); }
};

class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) override { return getEnv(name); }
  Result<std::string> userHome() override { return platform::userHome(); }
  Result<std::string> expand(std::string_view text) override { return expandEnvironment(text); }
  Result<std::string> executablePath() override { return platform::executablePath(); }
  Result<std::optional<std::string>> persistent(const std::string& name, EnvironmentScope scope) override {
    return persistentVariable(name, scope);
  }
};

}  // namespace

Result<std::uint64_t> randomNumber(Random& source) {
  auto bytes = source.bytes(sizeof(std::uint64_t));
  if (!bytes) return bytes.error();
  std::uint64_t v = 0;
  for (unsigned char b : *bytes) v = v << 8 | b;
  return v;
}

Result<std::uint64_t> randomNumber() { return randomNumber(systemRandom()); }

Clock& systemClock() {
  static SystemClock c;
  return c;
}
Random& systemRandom() {
  static SystemRandom r;
  return r;
}
Environment& systemEnvironment() {
  static SystemEnvironment e;
  return e;
}

}  // namespace orvel::platform
