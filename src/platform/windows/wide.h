// The UTF-16 edge: conversions and Windows error values. Only Windows platform files include this.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "core/error.h"

namespace orvel::platform::win {

// UTF-8 to UTF-16; invalid sequences become U+FFFD. A NUL character is refused: Windows would
// silently cut the string there.
Result<std::wstring> toWide(std::string_view s);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string fromWide(std::wstring_view w);

// The system's message for a Windows error code, as UTF-8, without the trailing line break.
std::string systemMessage(DWORD code);

// "op path: system message", marked notFound for missing files and folders.
Error windowsError(const char* op, const std::string& path, DWORD code);

}  // namespace orvel::platform::win
