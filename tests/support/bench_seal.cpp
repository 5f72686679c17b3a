// Prints the protected form of its argument, for benchmarks that need a stored token.
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto sealed = orvel::platform::seal(argv[1]);
  if (!sealed) return 1;
  orvel::platform::writeStdout(*sealed);
  return 0;
}
