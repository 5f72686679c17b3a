// Reading a child's output pipe to its end. Windows platform files only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "core/error.h"

namespace orvel::platform::win {

// One ReadFile call on a pipe: fills at most `size` bytes, sets `*read`, and returns FALSE with the
// error in GetLastError() when it fails, as ReadFile does.
using ReadChunk = std::function<BOOL(void* buffer, DWORD size, DWORD* read)>;

// Everything written into the pipe until the last writer closes it. ReadFile succeeds with zero
// bytes when the writer wrote zero bytes (PowerShell can), so only ERROR_BROKEN_PIPE ends the
// output; a message longer than the buffer (ERROR_MORE_DATA) is kept and read on. Any other error
// is an error of `what`: output cut short is never taken for the whole.
Result<std::string> readToEnd(const ReadChunk& read, const std::string& what);
Result<std::string> readToEnd(HANDLE pipe, const std::string& what);

}  // namespace orvel::platform::win
