// Takes the operation lock of the home given as the first argument and holds it until killed
// (or, with --release, lets it go and exits). Prints "held" or the lock's error.
#include <chrono>
#include <string>
#include <thread>

#include "files/lock.h"
#include "platform/paths.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string home = argv[1];
  const orvel::CodexHome c{home, orvel::paths::join(home, orvel::kStateDirName)};
  auto held = orvel::files::lock(c, orvel::platform::systemDisk());
  if (!held) {
    orvel::platform::writeStdout(held.error().message() + "\n");
    return 1;
  }
  orvel::platform::writeStdout("held\n");
  if (argc > 2 && std::string(argv[2]) == "--release") return 0;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}
