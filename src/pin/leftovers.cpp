#include "pin/leftovers.h"

#include <set>

#include "config/codex.h"
#include "files/lock.h"
#include "files/safe_files.h"
#include "pin/messages.h"
#include "pin/receipt.h"
#include "platform/path_rules.h"
#include "platform/paths.h"
#include "task/monitor_task.h"

namespace orvel::pin {

std::vector<std::string> removeTempLeftovers(const Context& ctx, const CodexHome& c,
                                             const std::vector<std::string>& more) {
  std::vector<std::string> folders{c.stateDir, c.home};
  if (auto receipt = readPin(ctx, c)) {
    for (const std::string& home : receipt->Homes) folders.push_back(home);
    for (const PinnedFile& f : receipt->Files) folders.push_back(paths::parent(f.Path));
  }
  for (const std::string& file : more) folders.push_back(paths::parent(file));

  std::vector<std::string> removed;
  std::set<std::string> seen;
  for (const std::string& folder : folders) {
    if (!seen.insert(pathKey(folder)).second) continue;
    for (std::string& path : files::removeTempFiles(folder, ctx.disk)) removed.push_back(std::move(path));
  }
  return removed;
}

Result<std::vector<std::string>> removePinLeftovers(const Context& ctx, const CodexHome& c) {
  auto held = files::lock(c, ctx.disk);
  if (!held) return held.error();
  auto receipt = readPin(ctx, c);
  if (!receipt) return receipt.error();
  std::vector<std::string> removed;
  if (!receipt->Files.empty()) return removed;
  (void)removeTempLeftovers(ctx, c);
  const std::string name = task::monitorTaskName(c.home);
  auto deleted = task::removeMonitor(ctx, c.home, c.stateDir);
  if (!deleted) return Error(kTaskUnconfirmed + name);
  if (*deleted) removed.push_back(kLeftoverTask + name);
  const std::string token = c.state(codex::kPinTokenFile);
  auto kind = ctx.disk.examine(token);
  if (Status s = ctx.disk.removeFile(token); !s && !s.error().notFound()) return s.error();
  if (kind && *kind != platform::FileKind::missing) removed.push_back(kLeftoverToken + token);
  return removed;
}

}  // namespace orvel::pin
