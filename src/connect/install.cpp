#include <utility>

#include "config/change.h"
#include "config/codex.h"
#include "config/read_config.h"
#include "config/toml_text.h"
#include "connect/connect.h"
#include "connect/messages.h"
#include "connect/receipt.h"
#include "files/lock.h"
#include "files/safe_files.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace orvel::connect {

using namespace codex;

namespace {

bool isString(const toml::node* n, std::string_view s) {
  return n != nullptr && n->is_string() && n->as_string()->get() == s;
}

// Reads the file again: did anyone write it since `before` was read?
bool changedSince(platform::Disk& disk, const std::string& path, const config::ConfigDocument& before) {
  auto now = disk.readFile(path);
  if (!before.existed) return now.ok() || !now.error().notFound();
  return !now.ok() || *now != before.raw;
}

}  // namespace

Status install(const Context& ctx, const CodexHome& c, const std::string& token, const std::string& executable) {
  platform::Disk& disk = ctx.disk;
  auto held = files::lock(c, disk);
  if (!held) return held.error();

  const std::string configPath = paths::join(c.home, kConfigFile);
  if (Status s = files::plainFile(configPath, disk); !s) return s.error();
  auto read = config::readConfig(configPath, disk);
  if (!read) return read.error();
  config::ConfigDocument& doc = *read;

  if (isString(doc.table.get("forced_login_method"), "chatgpt")) return Error(kForcedChatGpt);
  const std::string receiptPath = paths::join(c.stateDir, kReceiptFile);
  auto receiptKind = disk.examine(receiptPath);
  if (!receiptKind) return receiptKind.error();
  if (*receiptKind != platform::FileKind::missing) return Error(kAlreadyConnected);
  if (const toml::table* providers = doc.table.get_as<toml::table>("model_providers");
      providers != nullptr && providers->contains(kProviderId)) {
    return Error(kProviderTaken);
  }

  Receipt r;
  r.ConfigExisted = doc.existed;
  const auto settings = gatewaySettings(paths::join(c.stateDir, kCatalogFile));
  config::ChangeLog changes;
  for (const auto& [key, value] : settings) changes.set(doc.table, {key}, *value);

  const toml::node* profile = doc.table.get("profile");
  if (profile != nullptr && profile->is_string() && !profile->as_string()->get().empty()) {
    const std::string name = profile->as_string()->get();
    const toml::table* profiles = doc.table.get_as<toml::table>("profiles");
    if (profiles == nullptr || !profiles->contains(name)) return Error(kProfileMissing);
    for (const auto& [key, value] : settings) changes.set(doc.table, {"profiles", name, key}, *value);
  }

  const std::string program = paths::join(c.stateDir, connectProgramName());
  changes.set(doc.table, {"model_providers", kProviderId}, *providerEntry(program, "--auth"));
  r.Changes = std::move(changes).take();

  auto after = config::writeToml(doc.table);
  if (!after) return Error(config::kCannotWriteConfig);
  auto receiptText = writeReceipt(r);
  if (!receiptText) return receiptText.error();
  auto sealed = platform::seal(token);
  if (!sealed) return Error(kCannotProtect);
  auto self = disk.readFile(executable);
  if (!self) return self.error();

  const struct {
    std::string path;
    const std::string& bytes;
    unsigned mode;
  } writes[] = {
      {program, *self, files::kProgramMode},
      {paths::join(c.stateDir, kTokenFile), *sealed, files::kDataMode},
      {paths::join(c.stateDir, kBeforeFile), doc.raw, files::kDataMode},
      {paths::join(c.stateDir, kAfterFile), *after, files::kDataMode},
      {receiptPath, *receiptText, files::kDataMode},
  };
  for (const auto& w : writes) {
    if (Status s = files::atomicWrite(w.path, w.bytes, w.mode, disk, ctx.random); !s) return s.error();
  }

  if (changedSince(disk, configPath, doc)) return Error(kChangedDuringConnect);
  return files::atomicWrite(configPath, *after, files::kDataMode, disk, ctx.random);
}

}  // namespace orvel::connect
