// What the portable logic needs of the operating system, besides files (disk.h) and path rules
// (paths.h). Windows makes the real calls; the POSIX stand-in implements the same contracts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/release.h"

namespace orvel::platform {

// The process environment. An unset variable gives nullopt.
std::optional<std::string> getEnv(const std::string& name);

// The user's profile directory (USERPROFILE on Windows, HOME in the stand-in).
Result<std::string> userHome();

// The full path of the running executable file.
Result<std::string> executablePath();

// The most UTF-16 code units an expanded environment value may take, its terminating NUL included.
inline constexpr std::size_t kMaxExpandedUnits = 32768;

// Expands %NAME% references from the process environment; undefined ones stay as written.
// Fails with the system's error when the text holds a NUL, the expansion fails, or the result
// needs more than kMaxExpandedUnits units.
Result<std::string> expandEnvironment(std::string_view text);

// Where a persistent environment variable is kept: the user's own values, or the machine's.
enum class EnvironmentScope { user, machine };

// A variable as processes started from now on will get it, read as .NET's
// Environment.GetEnvironmentVariable(name, User or Machine) reads it: on Windows from
// HKCU\Environment or HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment.
// nullopt when the value or its key is missing, or the value is not a string (REG_DWORD,
// REG_MULTI_SZ, REG_BINARY...: Windows gives no process such a variable); a REG_SZ value as stored,
// a REG_EXPAND_SZ value expanded with this process's variables (undefined ones stay as written).
// Any failure but "not found" is an error. The stand-in keeps each value as a file named after
// the variable, in $HOME/.config/orvel-connect/environment (user) or /etc/orvel-connect/environment
// (machine), taken as stored; anything there but a regular file is an error.
Result<std::optional<std::string>> persistentVariable(const std::string& name, EnvironmentScope scope);

// Protects bytes for the current user (DPAPI), and gives protected bytes back.
// Errors: "empty token", "Windows credential protection failed".
Result<std::string> seal(std::string_view plain);
Result<std::string> unseal(std::string_view sealed);

// Restricts the directory's access list to the current user, inherited by files and folders.
// (Reached through Disk::protectDir.)
Status protectDir(const std::string& dir);

// Opens the file exclusively (no sharing). The lock is held until the release runs or the
// process ends. (Reached through Disk::lockFile.)
Result<Release> lockFile(const std::string& path);

// Bytes from the system's cryptographic source; an error when the source fails.
Result<std::string> randomBytes(std::size_t count);
// A random number from the same source (see randomNumber(Random&) in system.h).
Result<std::uint64_t> randomNumber();

// Sets the process up for a run: on Windows, no error dialogs on behalf of a process that
// nobody may be watching.
void initProcess();
// The program's arguments after its name, as UTF-8 (on Windows read as UTF-16 from the system,
// whatever argv holds).
std::vector<std::string> arguments(int argc, char** argv);

// Standard streams, in binary: exactly these bytes, no line-ending translation.
void writeStdout(std::string_view bytes);
void writeStderr(std::string_view bytes);
// Reads at most `limit` bytes of standard input; stops there, leaving the rest unread.
Result<std::string> readStdin(std::size_t limit);

}  // namespace orvel::platform
