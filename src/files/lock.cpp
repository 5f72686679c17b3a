#include "files/lock.h"

#include "files/safe_files.h"
#include "platform/paths.h"

namespace orvel::files {

Result<platform::Release> lockFile(const std::string& path, platform::Disk& disk) { return disk.lockFile(path); }

Result<platform::Release> lock(const CodexHome& c, platform::Disk& disk) {
  if (!paths::isAbsolute(c.home)) return Error(kHomeNotAbsolute);
  if (Status s = safePath(paths::join(c.home, "config.toml"), disk); !s) return s.error();
  for (const std::string* dir : {&c.home, &c.stateDir}) {
    auto kind = disk.examine(*dir);
    if (kind && *kind != platform::FileKind::missing && *kind != platform::FileKind::directory) {
      return Error(kHomeNotDirectory);
    }
    if (Status s = disk.createDirectories(*dir); !s) return s.error();
  }
  if (Status s = disk.protectDir(c.stateDir); !s) return s.error();
  auto held = lockFile(paths::join(c.stateDir, kLockFileName), disk);
  if (!held) return Error(kLockBusy);
  return std::move(*held);
}

}  // namespace orvel::files
