// The stand-in entry: arguments are already UTF-8.
#include <string>
#include <vector>

#include "entry/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return orvel::entry::run(args);
}
