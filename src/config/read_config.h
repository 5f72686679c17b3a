// Reading one configuration file into a document, with its raw bytes beside it.
#pragma once

#include <cstddef>
#include <string>

#include "config/toml_types.h"
#include "core/error.h"
#include "platform/disk.h"

namespace orvel::config {

inline constexpr std::size_t kMaxConfigBytes = 4194304;  // 4 MiB; exactly this much is accepted
inline constexpr char kConfigTooLarge[] = "配置文件过大，未修改";
inline constexpr char kConfigUnparsable[] = "原 config.toml 无法解析，未修改；请先修复原配置";

struct ConfigDocument {
  Table table;          // the parsed document; empty when the file does not exist
  std::string raw;      // the file's bytes exactly as read, a byte-order mark included
  bool existed = false;  // whether the file was there
};

// Reads through the disk interface, which shares the file with writers. A missing file (or a
// missing folder on its way) is an empty document that did not exist; a folder, a pipe or a device
// gives "目标不是普通文件，未修改"; any other read error is returned unchanged. One leading
// UTF-8 byte-order mark is skipped for parsing only. Callers name the file.
Result<ConfigDocument> readConfig(const std::string& path, platform::Disk& disk);

}  // namespace orvel::config
