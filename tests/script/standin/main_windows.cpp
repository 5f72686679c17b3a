#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/windows/wide.h"
#include "standin.h"

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  orvel::standin::Seen seen{};
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  seen.self = orvel::platform::win::fromWide(std::wstring_view(self, n));
  // The null device is a character device that is not a console.
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  seen.stdinIsNull = in && in != INVALID_HANDLE_VALUE && GetFileType(in) == FILE_TYPE_CHAR && !GetConsoleMode(in, &mode);
  const HWND console = GetConsoleWindow();
  seen.windowShown = console && IsWindowVisible(console);
  seen.pid = GetCurrentProcessId();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(orvel::platform::win::fromWide(argv[i]));
  return orvel::standin::run(args, seen);
}
