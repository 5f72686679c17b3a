// Pins <dir>/.codex (with <dir>/orvel-connect.exe as the program) and stops for good at the given
// write step, after printing "stopped", so that a test can kill it there.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "pin/apply.h"
#include "pin/crash_disk.h"
#include "pin/pin_fixture.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  using namespace orvel;
  if (argc != 3) return 2;
  const std::string dir = argv[1];
  test::CrashingDisk disk(std::stoi(argv[2]));
  disk.onCrash = [] {
    std::printf("stopped\n");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  };
  test::TestContext doubles(disk);
  const std::string home = paths::join(dir, ".codex");
  Status s = pin::pin(doubles.ctx, CodexHome::forHome(home), {home}, test::kPinToken, {},
                      paths::join(dir, "orvel-connect.exe"));
  std::printf("%s\n", s.ok() ? "pinned" : "failed");
  return s.ok() ? 0 : 1;
}
