#include "pin/check.h"

#include <set>

#include "config/codex.h"
#include "config/discovery.h"
#include "config/read_config.h"
#include "config/toml_text.h"
#include "config/key_path.h"
#include "config/value.h"
#include "core/token.h"
#include "files/safe_files.h"
#include "pin/messages.h"
#include "pin/ownership.h"
#include "pin/pin_fields.h"
#include "pin/receipt.h"
#include "platform/path_rules.h"
#include "platform/platform.h"

namespace orvel::pin {

namespace {

// The first problem of one pinned file, or none. A file whose folder is gone (a project moved or
// deleted) cannot take effect: nothing to check, and a pin does not make the folder again.
Status checkFile(const Context& ctx, const CodexHome& c, const PinnedFile& f) {
  auto inPlace = folderInPlace(f.Path, ctx.disk);
  if (!inPlace) return inPlace.error();
  if (!*inPlace) return success();
  if (Status s = files::safePath(f.Path, ctx.disk); !s) return s.error();
  auto read = config::readConfig(f.Path, ctx.disk);
  if (!read || !read->existed) return Error(kMissingOrUnparsable + f.Path);
  config::Table& doc = read->table;

  if (doc.contains("profile")) return Error(kLegacyProfileKey + f.Path);
  if (doc.contains("profiles")) return Error(kLegacyProfilesTable + f.Path);
  const toml::node* model = doc.get("model");
  if (model == nullptr || !model->is_string() || model->as_string()->get() != codex::kModel) {
    return Error::coded(kModelMismatchCode, std::string(kModelMismatch) + "\n" + kModelMismatchPath + f.Path);
  }
  for (const config::Change& ch : f.Changes) {
    const config::Lookup now = config::valueAtPath(doc, ch.Path);
    const bool drifted = ch.After.absent() ? now.exists : !now.exists || !config::equalValue(now.value, ch.After.get());
    if (drifted) return Error(kDrifted + f.Path);
  }
  auto before = config::writeToml(doc);
  auto pinned = pinFields(doc, c.home, c.stateDir, {});
  auto after = config::writeToml(doc);
  if (!pinned || !before || !after || *before != *after) return Error(kNewOverride + f.Path);
  return success();
}

}  // namespace

Status checkPin(const Context& ctx, const CodexHome& c) {
  auto receipt = readPin(ctx, c);
  if (!receipt) return receipt.error();
  if (receipt->Files.empty()) return Error(kNotPinned);

  std::set<std::string> covered;
  for (const PinnedFile& f : receipt->Files) {
    if (Status s = checkFile(ctx, c, f); !s) return s.error();
    covered.insert(pathKey(f.Path));
  }

  auto discovered = config::discoverConfigs(ctx, receipt->Homes, receipt->Projects);
  if (!discovered) return discovered.error();
  for (const std::string& path : *discovered) {
    if (!covered.contains(pathKey(path))) return Error(kUncovered + path);
  }

  const std::string program = codex::pinProgram(c.stateDir);
  if (Status s = files::plainFile(program, ctx.disk); !s) return s.error();
  auto kind = ctx.disk.examine(program);
  if (!kind || *kind != platform::FileKind::regular) return Error(kProgramMissing);

  auto token = pinToken(ctx, c);
  if (!token) return token.error();
  return success();
}

Result<std::string> pinToken(const Context& ctx, const CodexHome& c) {
  const std::string path = c.state(codex::kPinTokenFile);
  // The credential is only ever read from a regular file: a link or anything else in its place
  // counts as missing.
  if (!files::plainFile(path, ctx.disk)) return Error(kTokenMissing);
  auto sealed = ctx.disk.readFile(path, 1 << 20);
  if (!sealed) return Error(kTokenMissing);
  auto token = platform::unseal(*sealed);
  if (!token || !validToken(*token)) return Error(kTokenUnreadable);
  return std::move(*token);
}

}  // namespace orvel::pin
