// The program's entry point, the same on every platform: the arguments as UTF-8 go to the one
// entry flow, whose exit code ends the process.
#include "entry/entry.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  orvel::platform::initProcess();
  return orvel::entry::run(orvel::platform::arguments(argc, argv));
}
