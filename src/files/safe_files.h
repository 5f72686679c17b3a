// Refusing links and non-regular files, and replacing files atomically.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/disk.h"
#include "platform/system.h"

namespace orvel::files {

inline constexpr char kNotPlainFile[] = "目标不是普通文件，未修改";
inline constexpr char kPathHasLink[] = "路径含链接，未自动修改：";
inline constexpr char kTempPrefix[] = ".connect-";

inline constexpr unsigned kDataMode = 0600;
inline constexpr unsigned kProgramMode = 0700;

// Succeeds when nothing exists at the path or a regular file does.
Status plainFile(const std::string& path, platform::Disk& disk);

// Succeeds when no existing element of the path, up to its root, is a symbolic link, and
// plainFile accepts the full path.
Status safePath(const std::string& path, platform::Disk& disk);

// Replaces or creates the file with exactly these bytes: a temporary file in the same folder, named
// with a number from `random` (another number while the name is taken), is written, flushed and
// moved onto the target, so a reader never sees a partial file.
Status atomicWrite(const std::string& path, std::string_view bytes, unsigned mode, platform::Disk& disk,
                   platform::Random& random);

// Moves the source onto the target, replacing it.
Status replaceFile(const std::string& from, const std::string& to, platform::Disk& disk);

}  // namespace orvel::files
