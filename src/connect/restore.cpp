#include "config/codex.h"
#include "config/read_config.h"
#include "config/toml_text.h"
#include "config/undo.h"
#include "connect/connect.h"
#include "connect/messages.h"
#include "connect/receipt.h"
#include "files/lock.h"
#include "files/safe_files.h"
#include "platform/paths.h"

namespace orvel::connect {
using namespace codex;

Status restore(const Context& ctx, const CodexHome& c) {
  platform::Disk& disk = ctx.disk;
  auto held = files::lock(c, disk);
  if (!held) return held.error();

  auto receiptText = disk.readFile(paths::join(c.stateDir, kReceiptFile));
  if (!receiptText) return receiptText.error().notFound() ? Error::coded(kNoReceiptCode, kNoReceipt) : receiptText.error();
  auto r = readReceipt(*receiptText);
  if (!r) return Error(kReceiptDamaged);

  const std::string configPath = paths::join(c.home, kConfigFile);
  auto read = config::readConfig(configPath, disk);
  if (!read) return read.error();
  config::ConfigDocument& doc = *read;

  for (const config::Change& ch : r->Changes) {
    if (config::conflicts(doc.table, ch)) return Error(kRestoreConflict);
  }
  for (auto it = r->Changes.rbegin(); it != r->Changes.rend(); ++it) config::undoChange(doc.table, *it);
  if (const toml::table* providers = doc.table.get_as<toml::table>("model_providers");
      providers != nullptr && providers->empty()) {
    doc.table.erase("model_providers");
  }
  auto restored = config::writeToml(doc.table);
  if (!restored) return restored.error();

  auto after = disk.readFile(paths::join(c.stateDir, kAfterFile));
  if (!after) return after.error();
  std::string bytes;
  if (doc.raw == *after) {
    // Nothing touched config.toml since the connect: give back the exact earlier bytes.
    auto before = disk.readFile(paths::join(c.stateDir, kBeforeFile));
    if (!before) return before.error();
    bytes = std::move(*before);
  } else {
    bytes = std::move(*restored);
  }

  auto now = disk.readFile(configPath);
  const bool same = now.ok() ? *now == doc.raw : now.error().notFound() && doc.raw.empty();
  if (!same) return Error(kChangedDuringRestore);

  if (Status s = files::atomicWrite(configPath, bytes, files::kDataMode, disk, ctx.random); !s) return s.error();
  if (Status s = disk.removeFile(paths::join(c.stateDir, kReceiptFile)); !s) return s.error();
  return disk.removeFile(paths::join(c.stateDir, kTokenFile));
}

}  // namespace orvel::connect
