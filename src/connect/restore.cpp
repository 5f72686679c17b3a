#include "config/read_config.h"
#include "config/toml_text.h"
#include "connect/connect.h"
#include "connect/messages.h"
#include "connect/names.h"
#include "connect/receipt.h"
#include "files/lock.h"
#include "files/safe_files.h"
#include "platform/paths.h"

namespace orvel::connect {
namespace {

// A value set since the connect by someone else: present, not what the connect wrote, and not
// the value from before the connect either.
bool inConflict(const config::Table& doc, const config::change& ch) {
  const config::Lookup now = config::valueAtPath(doc, ch.Path);
  if (!now.exists) return false;
  if (config::equalValue(now.value, ch.After.get())) return false;
  return !(ch.Existed && config::equalValue(now.value, ch.Before.get()));
}

void undo(config::Table& doc, const config::change& ch) {
  toml::table* table = &doc;
  for (std::size_t i = 0; i + 1 < ch.Path.size(); ++i) {
    toml::node* next = table->get(ch.Path[i]);
    if (next == nullptr || !next->is_table()) {
      if (!ch.Existed) return;
      table->insert_or_assign(ch.Path[i], toml::table{});
      next = table->get(ch.Path[i]);
    }
    table = next->as_table();
  }
  const std::string& key = ch.Path.back();
  if (ch.Existed && ch.Before) {
    ch.Before->visit([&](const auto& v) { table->insert_or_assign(key, v); });
  } else {
    table->erase(key);
  }
}

}  // namespace

Status restore(const Connector& c, platform::Disk& disk) {
  auto held = files::lock(c, disk);
  if (!held) return held.error();

  auto receiptText = disk.readFile(paths::join(c.stateDir, kReceiptFile));
  if (!receiptText) return receiptText.error().notFound() ? Error(kNoReceipt) : receiptText.error();
  auto r = readReceipt(*receiptText);
  if (!r) return Error(kReceiptDamaged);

  const std::string configPath = paths::join(c.home, kConfigFile);
  auto read = config::readConfig(configPath, disk);
  if (!read) return read.error();
  config::ConfigDocument& doc = *read;

  for (const config::change& ch : r->Changes) {
    if (inConflict(doc.table, ch)) return Error(kRestoreConflict);
  }
  for (auto it = r->Changes.rbegin(); it != r->Changes.rend(); ++it) undo(doc.table, *it);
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

  if (Status s = files::atomicWrite(configPath, bytes, files::kDataMode, disk); !s) return s;
  if (Status s = disk.removeFile(paths::join(c.stateDir, kReceiptFile)); !s) return s;
  return disk.removeFile(paths::join(c.stateDir, kTokenFile));
}

}  // namespace orvel::connect
