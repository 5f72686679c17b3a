// The outside world as operations see it: time, random bytes and the environment, each an
// interface with the system's implementation, so that tests can hand in doubles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/platform.h"

namespace orvel::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Whole seconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t now() = 0;
};

class Random {
 public:
  virtual ~Random() = default;
  virtual Result<std::string> bytes(std::size_t count) = 0;
};

class Environment {
 public:
  virtual ~Environment() = default;
  // A variable of this process; nullopt when unset.
  virtual std::optional<std::string> get(const std::string& name) = 0;
  // The user's profile directory (USERPROFILE; HOME in the stand-in).
  virtual Result<std::string> userHome() = 0;
  // %NAME% expansion with this process's values (see platform::expandEnvironment).
  virtual Result<std::string> expand(std::string_view text) = 0;
  // The full path of the running executable.
  virtual Result<std::string> executablePath() = 0;
  // A variable's persistent value for later processes (see platform::persistentVariable).
  virtual Result<std::optional<std::string>> persistent(const std::string& name, EnvironmentScope scope) = 0;
};

// A number from eight bytes of the source, the first byte the most significant.
Result<std::uint64_t> randomNumber(Random& source);

Clock& systemClock();
Random& systemRandom();
Environment& systemEnvironment();

}  // namespace orvel::platform
