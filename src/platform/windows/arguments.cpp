// The program's arguments as the C runtime splits the UTF-16 command line. The program is built
// with a plain main(), so argv holds the ANSI form; the wide form comes from the same runtime
// routine that a wide entry point would have used, so quoting rules stay exactly the runtime's.
#include <windows.h>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace {
struct StartupInfo {
  int newMode;
};
}  // namespace

extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards,
                                      StartupInfo* info);

namespace orvel::platform {

std::vector<std::string> arguments(int, char**) {
  int argc = 0;
  wchar_t** argv = nullptr;
  wchar_t** env = nullptr;
  StartupInfo info{0};
  std::vector<std::string> args;
  if (__wgetmainargs(&argc, &argv, &env, 0, &info) < 0 || argv == nullptr) return args;
  for (int i = 1; i < argc; ++i) args.push_back(win::fromWide(argv[i]));
  return args;
}

}  // namespace orvel::platform
