#include "config/read_config.h"

#include <string_view>
#include <utility>

#include "config/toml_text.h"
#include "files/safe_files.h"

namespace orvel::config {

Result<ConfigDocument> readConfig(const std::string& path, platform::Disk& disk) {
  // A folder, a pipe or a device is refused before it is opened: reading a pipe could wait for
  // ever, and the system's own words for the others name no cause a user can act on.
  if (auto kind = disk.examine(path); kind && *kind != platform::FileKind::missing &&
                                      *kind != platform::FileKind::regular && *kind != platform::FileKind::symlink) {
    return Error(files::kNotPlainFile);
  }
  // One byte past the limit is enough to tell a file that is too large.
  Result<std::string> bytes = disk.readFile(path, kMaxConfigBytes + 1);
  if (!bytes) {
    if (bytes.error().notFound()) return ConfigDocument{};
    return bytes.error();
  }
  if (bytes->size() > kMaxConfigBytes) return Error(kConfigTooLarge);

  std::string_view text = *bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Result<Table> table = parseToml(text);
  if (!table) return Error(kConfigUnparsable);
  return ConfigDocument{std::move(table).value(), std::move(bytes).value(), true};
}

}  // namespace orvel::config
