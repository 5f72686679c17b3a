// Everything an operation needs of the world outside its own logic, handed in as one value: the
// disk, the clock, random bytes, the environment, the script runner, the desktop notifier, the
// gateway's address and the reader of Codex's log databases. The program builds it from the
// system's parts; tests hand in doubles.
#pragma once

#include <string_view>

#include "platform/disk.h"
#include "platform/http.h"
#include "platform/sqlite.h"
#include "platform/system.h"
#include "script/runner.h"

namespace orvel {

// The desktop notices: a modal message box and the monitor's tray balloon. Neither can fail from
// the caller's point of view.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void show(std::string_view message) = 0;
  virtual void alert(std::string_view message) = 0;
};

struct Context {
  platform::Disk& disk;
  platform::Clock& clock;
  platform::Random& random;
  platform::Environment& env;
  script::Runner& scripts;
  Notifier& notifier;
  platform::Endpoint gateway;  // each exchange makes a new client from it
  platform::Databases& databases = platform::systemDatabases();  // Codex's log store
};

}  // namespace orvel
