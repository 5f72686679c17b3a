// The Windows command-line rules as pure functions, so both builds measure a command line alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf.h"

namespace orvel::platform {

// CreateProcessW accepts 32,767 characters including the terminating NUL.
inline constexpr std::size_t kMaxCommandLine = 32766;

// Quotes one argument so that the C runtime's and CommandLineToArgvW's parsing give it back
// unchanged: plain arguments stay as they are; others are enclosed in double quotes, with
// backslashes doubled where they precede a quote.
inline std::string quoteArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t slashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

// The command line for the program's full path and its arguments (UTF-8).
inline std::string commandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string line = quoteArgument(program);
  for (const auto& a : args) {
    line += ' ';
    line += quoteArgument(a);
  }
  return line;
}

// The length of UTF-8 text in UTF-16 code units (invalid bytes count as one U+FFFD each).
inline std::size_t utf16Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) n += utf8::next(s, i) >= 0x10000 ? 2 : 1;
  return n;
}

}  // namespace orvel::platform
