// Windows' own SQLite, winsqlite3.dll (in System32 since Windows 10), loaded on first use and only
// from System32, like WinHTTP: never a copy planted beside the program or in the current folder.
#include <windows.h>

#include "platform/sqlite_api.h"

namespace orvel::platform {

void* sqliteSymbol(const char* name) {
  static const HMODULE dll = LoadLibraryExW(L"winsqlite3.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return dll == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(dll, name));
}

}  // namespace orvel::platform
