// The operation lock: one configuration or monitor operation at a time, across processes.
#pragma once

#include <string>

#include "context/codex_home.h"
#include "core/error.h"
#include "platform/disk.h"
#include "platform/release.h"

namespace orvel::files {

inline constexpr char kLockFileName[] = "operation.lock";
inline constexpr char kHomeNotAbsolute[] = "配置目录必须是绝对路径";
inline constexpr char kHomeNotDirectory[] = "配置目录不是普通目录，未修改";
inline constexpr char kLockBusy[] = "另一个配置或监控操作正在运行，未修改";

// Opens the file exclusively; the lock lasts until the release runs or the process ends.
Result<platform::Release> lockFile(const std::string& path, platform::Disk& disk);

// Checks the home's config.toml path, creates the home and the state directory, restricts the
// state directory to the current user and takes "operation.lock". Fails at once when another
// process holds it. Not re-entrant.
Result<platform::Release> lock(const CodexHome& c, platform::Disk& disk);

}  // namespace orvel::files
