// An owned Windows handle, closed on destruction. Windows platform files only.
#pragma once

#include <windows.h>

#include "platform/owned.h"

namespace orvel::platform::win {

struct HandleTraits {
  using Value = HANDLE;
  static HANDLE none() { return nullptr; }
  static HANDLE adopt(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }
  static void close(HANDLE h) { CloseHandle(h); }
};

using Handle = Owned<HandleTraits>;

}  // namespace orvel::platform::win
