// The stand-in's SQLite: Debian's libsqlite3, opened on first use like libcurl.
#include <dlfcn.h>

#include "platform/sqlite_api.h"

namespace orvel::platform {

void* sqliteSymbol(const char* name) {
  static void* const lib = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
  return lib == nullptr ? nullptr : ::dlsym(lib, name);
}

}  // namespace orvel::platform
