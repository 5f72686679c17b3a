// The text forms that carry a script to PowerShell's -EncodedCommand.
#pragma once

#include <string>
#include <string_view>

namespace orvel::ps {

// Makes whatever the script prints reach the caller as UTF-8 without a byte-order mark, whatever
// the console code page is. Put in front of every script.
inline constexpr std::string_view kOutputPrefix =
    "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding($false); ";

// UTF-8 text as UTF-16 little-endian bytes, no byte-order mark. Characters outside the Basic
// Multilingual Plane become surrogate pairs; every invalid UTF-8 sequence becomes U+FFFD.
std::string utf16le(std::string_view text);

// Standard Base64: the standard alphabet, padded with '='.
std::string base64(std::string_view bytes);

// The -EncodedCommand argument for a script: Base64 of the UTF-16LE of the prefix and the script.
std::string encodedCommand(std::string_view script);

}  // namespace orvel::ps
