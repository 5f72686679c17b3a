// Refusing links and non-regular files, and replacing files atomically.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/disk.h"
#include "platform/system.h"

namespace orvel::files {

inline constexpr char kNotPlainFile[] = "目标不是普通文件，未修改";
inline constexpr char kPathHasLink[] = "路径含链接，未自动修改：";
inline constexpr char kTempPrefix[] = ".connect-";
inline constexpr char kColonInName[] = "路径中的名称含冒号，未修改：";

inline constexpr unsigned kDataMode = 0600;
inline constexpr unsigned kProgramMode = 0700;

// Succeeds when nothing exists at the path or a regular file does; otherwise
// "PATH：目标不是普通文件，未修改".
Status plainFile(const std::string& path, platform::Disk& disk);

// Succeeds when no name of the path holds a ':' (on NTFS a hidden stream of another file), no
// existing element of the path, up to its root, is a symbolic link, and plainFile accepts the full
// path. The elements looked at are those the system goes through when it opens the path as
// written (paths::openedParent), so that the path checked is the path written.
Status safePath(const std::string& path, platform::Disk& disk);

// Whether a file name is one that atomicWrite gives its temporary files: ".connect-" and digits.
bool isTempName(std::string_view name);

// Removes the temporary files that writes cut short (a killed process) left in the folder: regular
// files of isTempName's names, reached through no link. For a caller that holds the operation
// lock, under which no write of this program runs. Best effort: a folder that cannot be listed, or
// a file that cannot be removed, is left as it is. Gives the paths removed.
std::vector<std::string> removeTempFiles(const std::string& dir, platform::Disk& disk);

// Replaces or creates the file with exactly these bytes: a temporary file in the same folder, named
// with a number from `random` (another number while the name is taken), is written, flushed and
// moved onto the target, so a reader never sees a partial file.
Status atomicWrite(const std::string& path, std::string_view bytes, unsigned mode, platform::Disk& disk,
                   platform::Random& random);

// Moves the source onto the target, replacing it.
Status replaceFile(const std::string& from, const std::string& to, platform::Disk& disk);

}  // namespace orvel::files
