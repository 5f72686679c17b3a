// The Windows entry: a GUI-subsystem program (no console window, ever) with a Unicode entry point.
// Arguments arrive as UTF-16 and are handed on as UTF-8.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "entry/entry.h"
#include "platform/windows/wide.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Never let Windows show an error dialog on behalf of a process that nobody may be watching.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  std::vector<std::string> args;
  for (int i = 1; i < __argc; ++i) args.push_back(orvel::platform::win::fromWide(__wargv[i]));
  return orvel::entry::run(args);
}
