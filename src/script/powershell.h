// The one place that starts PowerShell: runs a script hidden, waits for it, gives back its output.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace orvel::ps {

// The arguments in front of the encoded script, in this order.
inline constexpr std::string_view kArguments[] = {"-NoProfile", "-NonInteractive", "-STA", "-EncodedCommand"};

// Runs the script (UTF-8) with "powershell.exe" from the search path and waits for it to end,
// however long that takes (a dialog waits for the user). Gives every byte the script wrote to
// standard output; standard error is dropped. Errors: PowerShell could not be started (not found,
// the encoded script too long for a Windows command line, the start failed), or the script ended
// with a non-zero code: "exit status N".
Result<std::string> powershell(std::string_view script);

}  // namespace orvel::ps
