#include "platform/windows/pipe.h"

#include <array>

#include "platform/windows/wide.h"

namespace orvel::platform::win {

Result<std::string> readToEnd(const ReadChunk& read, const std::string& what) {
  std::string out;
  std::array<char, 65536> buf;
  for (;;) {
    DWORD n = 0;
    const BOOL ok = read(buf.data(), static_cast<DWORD>(buf.size()), &n);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    out.append(buf.data(), n);
    if (ok || code == ERROR_MORE_DATA) continue;
    if (code == ERROR_BROKEN_PIPE) return out;
    return windowsError("read output of", what, code);
  }
}

Result<std::string> readToEnd(HANDLE pipe, const std::string& what) {
  return readToEnd([pipe](void* buffer, DWORD size, DWORD* read) { return ReadFile(pipe, buffer, size, read, nullptr); },
                   what);
}

}  // namespace orvel::platform::win
