// The single entry point: turns the command line into one action, its message and an exit code.
#pragma once

#include <string>
#include <vector>

#include "context/context.h"

namespace orvel::entry {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUnsupported = 2;

// args: the arguments after the program name, as UTF-8. Runs with the system's context.
int run(const std::vector<std::string>& args);
int run(const Context& ctx, const std::vector<std::string>& args);

}  // namespace orvel::entry
