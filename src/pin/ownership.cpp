#include "pin/ownership.h"

#include <algorithm>

#include "config/key_path.h"
#include "config/value.h"
#include "core/sha256.h"
#include "platform/paths.h"

namespace orvel::pin {

namespace {

// Whether the document still carries the pin's own values: of the values the pin set in place of
// others, more than half are there. One key changed or removed by the user does not make a pinned
// file the user's; a file the pin never reached, or one an unpin gave back, holds none or few.
bool carriesPinnedValues(const PinnedFile& entry, const config::Table& now) {
  std::size_t set = 0;
  std::size_t held = 0;
  for (const config::Change& ch : entry.Changes) {
    if (ch.After.absent()) continue;
    if (ch.Existed && config::equalValue(ch.Before.get(), ch.After.get())) continue;
    ++set;
    const config::Lookup value = config::valueAtPath(now, ch.Path);
    if (value.exists && config::equalValue(value.value, ch.After.get())) ++held;
  }
  return held * 2 > set;
}

}  // namespace

std::string textDigest(std::string_view bytes) { return sha256Hex(bytes); }

Holder holderOf(const PinnedFile& entry, const config::ConfigDocument& now) {
  if (now.existed && std::ranges::find(entry.Written, textDigest(now.raw)) != entry.Written.end()) {
    return Holder::program;
  }
  if (now.existed == entry.Existed && now.raw == entry.Original) return Holder::original;
  if (now.existed && carriesPinnedValues(entry, now.table)) return Holder::program;
  return Holder::user;
}

Result<bool> folderInPlace(const std::string& path, platform::Disk& disk) {
  const std::string file = paths::clean(path);
  std::string current = paths::parent(file);
  for (bool first = true;; first = false) {
    auto kind = disk.examine(current);
    if (!kind) return kind.error();
    const bool folder = *kind == platform::FileKind::directory ||
                        (!first && *kind == platform::FileKind::reparse);  // a junction above, as safePath
    if (!folder) return false;
    const std::string up = paths::parent(current);
    if (up == current || up == ".") return true;
    current = up;
  }
}

}  // namespace orvel::pin
